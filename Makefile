# The two commands of the README:
#   make run   installs what is missing, builds, and starts the program
#   make test  installs what is missing, builds, and runs every test
BUILD ?= build
PRESET ?= default

.PHONY: run test deps build bench clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET)

run: build
	@if [ -x $(BUILD)/app/corvalen ]; then \
	  exec $(BUILD)/app/corvalen; \
	else \
	  exec $(BUILD)/cli/corvalen-batch --info examples/sample.txt; \
	fi

test: build
	ctest --preset $(PRESET)

bench: build
	$(BUILD)/bench/corvalen_bench

clean:
	rm -rf $(BUILD) build-*

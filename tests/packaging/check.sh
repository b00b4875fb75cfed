#!/usr/bin/env bash
# Checks of what an installation carries: the desktop entry, the AppStream description, the
# manual page and the installed tree. The validators come from Debian packages that
# scripts/install-deps.sh installs; a missing one fails the check.
#   check.sh desktop|metainfo|man|install|portability SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
what=$1 src=$2 build=$3 version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (scripts/install-deps.sh installs it)"; }

# Any finding of the validator, hints included, fails: a hint names the rule that was broken.
validate_desktop() {
  need desktop-file-validate
  local out
  out=$(desktop-file-validate "$1" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
}

validate_metainfo() {
  need appstreamcli
  local out
  out=$(appstreamcli validate --no-net --pedantic "$1" 2>&1) || fail "appstreamcli: $out"
  if grep -Eq '^[EWIP]: ' <<<"$out"; then fail "appstreamcli: $out"; fi
}

case $what in
  desktop)
    validate_desktop "$src/app/corvalen.desktop"
    ;;
  metainfo)
    file="$src/app/org.corvalen.corvalen.metainfo.xml"
    validate_metainfo "$file"
    # The newest release is the version being built.
    newest=$(grep -o '<release version="[^"]*"' "$file" | head -n 1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] ||
      fail "the newest release in $file is '$newest', the project's version $version"
    grep -q '<launchable type="desktop-id">corvalen.desktop</launchable>' "$file" ||
      fail "the metainfo does not launch corvalen.desktop"
    ;;
  man)
    need groff; need man
    page="$build/cli/corvalen-batch.1"
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man: $warnings"
    grep -q "Corvalen $version" "$page" || fail "the page does not carry version $version"
    # Every option of --help is on the page, and the page describes no option that is gone.
    help_options=$("$build/cli/corvalen-batch" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    page_options=$(sed 's/\\-/-/g' "$page" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    if [ "$help_options" != "$page_options" ]; then
      fail "options of --help and of the manual page differ (< help, > page):
$(diff <(echo "$help_options") <(echo "$page_options") | grep '^[<>]')"
    fi
    ;;
  install)
    need appstreamcli
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
    expected=(bin/corvalen-batch share/man/man1/corvalen-batch.1 share/doc/Corvalen/LICENSE)
    if grep -q '^CORVALEN_BUILD_UI:BOOL=ON' "$build/CMakeCache.txt"; then
      expected+=(bin/corvalen share/applications/corvalen.desktop
                 share/metainfo/org.corvalen.corvalen.metainfo.xml
                 share/icons/hicolor/scalable/apps/corvalen.svg)
    fi
    for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || fail "not installed: $f"; done
    cmp -s "$src/LICENSE" "$prefix/share/doc/Corvalen/LICENSE" || fail "LICENSE differs"
    if [ -e "$prefix/share/metainfo/org.corvalen.corvalen.metainfo.xml" ]; then
      # The installed tree as a software centre reads it: metainfo, desktop entry and icon.
      out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
      validate_desktop "$prefix/share/applications/corvalen.desktop"
    fi
    ;;
  portability)
    # A compiler set up without what the fit needs stops the configuration with one message
    # naming what is missing, not with a compile error in the core.
    need cmake
    for case in "-mlong-double-64|80-bit extended precision" "-mno-sse2|vector code of the fit"; do
      flags=${case%%|*} missing=${case#*|}
      dir=$(mktemp -d)
      out=$(cmake -S "$src" -B "$dir" -DCMAKE_CXX_FLAGS="$flags" -DCORVALEN_BUILD_UI=OFF \
              -DCORVALEN_BUILD_TESTS=OFF -DCORVALEN_BUILD_BENCH=OFF -DCORVALEN_BUILD_PYTHON=OFF 2>&1)
      status=$?
      rm -rf "$dir"
      [ $status -ne 0 ] || fail "configuring with $flags succeeded"
      grep -q "maximum search cannot be built" <<<"$out" || fail "no clear message with $flags: $out"
      grep -q "$missing" <<<"$(tr '\n' ' ' <<<"$out" | tr -s ' ')" || fail "the message with $flags does not name '$missing'"
    done
    ;;
  *)
    fail "unknown check $what"
    ;;
esac
echo "ok: $what"

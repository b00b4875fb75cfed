#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "output/OutputDir.h"

int main(int argc, char** argv) {
    // An interrupted save leaves no temporary behind.
    corvalen::RemoveTemporariesOnSignals();
#if !defined(__SANITIZE_ADDRESS__)
    // The exit gives back what the run holds (a leak check wants it given back by the run).
    corvalen::cli::LeaveRunMemoryToExit();
#endif
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return corvalen::cli::RunBatch(args, std::cout, std::cerr, std::cin, isatty(0) != 0);
}

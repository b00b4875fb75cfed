// Lists of input files: lines or NUL-separated entries, read from a file or a stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CorvalenError.h"
#include "core/FileList.h"

namespace corvalen::testing {
namespace {

using Paths = std::vector<std::string>;

// Each case goes through the stream overload, with the flag choosing the separator: with NUL,
// "a\nb\0c\0" gives "a\nb" and "c"; with lines, a NUL stays inside its entry.
TEST(FileList, LinesAndNulSeparatedEntries) {
    const struct {
        // A std::string, since texts with NULs need their length given: built from the bare
        // literal, "\0\0x" would be empty.
        std::string text;
        bool nul;
        Paths paths;
    } cases[] = {
        {"a.txt\nb c.txt\n", false, {"a.txt", "b c.txt"}},
        {"a.txt\r\nb.txt", false, {"a.txt", "b.txt"}},           // CR LF, no line end at the end
        {"\n\na.txt\n\n", false, {"a.txt"}},                     // empty lines skipped
        {"a\rb\n", false, {"a\rb"}},                             // a CR inside stays
        {std::string("a\nb\0c\0", 6), true, {"a\nb", "c"}},     // find -print0
        {std::string("\0\0x", 3), true, {"x"}},
        {std::string("a\0b", 3), false, {std::string("a\0b", 3)}},
        {"", false, {}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        // The entry already there must survive: reading appends to the list and does not replace
        // it.
        Paths paths = {"first"};
        std::istringstream in(c.text);
        ReadFileList(in, c.nul, paths);
        Paths expected = {"first"};
        expected.insert(expected.end(), c.paths.begin(), c.paths.end());
        EXPECT_EQ(paths, expected) << c.text;
    }
}

TEST(FileList, AListFileOrStandardInputOfAnyLength) {
    TempDir dir;
    std::string text;
    constexpr std::size_t count = 200000;
    for (std::size_t i = 0; i < count; ++i) text += "spectra/run-" + std::to_string(i) + ".txt\n";
    const std::string list = dir.Write("list.txt", text);
    Paths paths;
    // Empty, so the entries counted below can only have come from the list file.
    std::istringstream unused;
    ReadFileList(list, unused, false, paths);
    // Stops the test on a wrong count, as front() and back() are undefined on an empty vector.
    ASSERT_EQ(paths.size(), count);
    EXPECT_EQ(paths.front(), "spectra/run-0.txt");
    EXPECT_EQ(paths.back(), "spectra/run-199999.txt");

    std::istringstream standardInput("x\ny\n");
    Paths fromStdin;
    // The name "-" selects the stream passed in.
    ReadFileList("-", standardInput, false, fromStdin);
    EXPECT_EQ(fromStdin, (Paths{"x", "y"}));

    Paths none;
    try {
        ReadFileList(dir.File("missing.txt"), unused, false, none);
        // Reached only when nothing is thrown, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const CorvalenError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

}  // namespace
}  // namespace corvalen::testing

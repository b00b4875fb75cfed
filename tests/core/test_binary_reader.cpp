/*
 * Writes small binary files into a temporary directory and checks how TSpectrum cuts them into
 * signed 32-bit little-endian counts after leaving out the leading and trailing bytes. LoadBinary
 * reports a failure through the notices and leaves FData empty; the constructor goes on to the
 * maximum search, which throws on such data. RecordingNotices keeps the failed names in order, so
 * its list grows where one recorder serves several reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;
using corvalen::testing::RecordingNotices;
using corvalen::testing::TempDir;

namespace {

// Shifts out the lowest byte first, so the files are the same whatever the byte order of the
// machine: 258 (0x102) becomes 02 01 00 00. The unsigned form of a negative value has the same
// bits, and -1 gives four FF bytes.
std::string LittleEndian(const std::vector<std::int32_t>& values) {
    std::string bytes;
    for (std::int32_t v : values) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((u >> (8 * b)) & 0xFF);
    }
    return bytes;
}

TEST(BinaryReader, Layouts) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t leading, trailing;
        std::vector<double> data;  // FData from index 0
        bool failed;
    };
    // Filled with a byte other than zero, so that a value read from the header by mistake would
    // show up as a large count.
    const std::string header(32, '\x7f');
    // The data region is the file size less both counts, and each whole group of 4 bytes in it is
    // a channel: 13 bytes with trailing 5 leave 8, so two values. A file of 4 bytes with counts 3
    // and 2 would leave -1, a failure. Expected data of {0} mean a read that found no channel but
    // has element 0; {} means it failed before that.
    const Case cases[] = {
        {"leading 32", header + LittleEndian({5, 6, 7}), 32, 0, {0, 5, 6, 7}, false},
        {"1 to 3 bytes at the end are not read", LittleEndian({1, 2}) + "\x01\x02\x03", 0, 0, {0, 1, 2}, false},
        {"FF FF FF FF and 00 00 00 80", std::string("\xff\xff\xff\xff\x00\x00\x00\x80", 8), 0, 0,
         {0, -1, -2147483648.0}, false},
        {"leading 2 starts the first value at byte 2", "ab" + LittleEndian({9, 10}) + "zz", 2, 2, {0, 9, 10}, false},
        {"trailing 5 drops the last value and a byte", LittleEndian({1, 2, 3}) + "x", 0, 5, {0, 1, 2}, false},
        {"a data region of 3 bytes: no channel, no failure", "abc", 0, 0, {0}, false},
        {"shorter than both counts", LittleEndian({1}), 3, 2, {}, true},
        // A negative count describes a region outside the file: the failure, before any data.
        {"a negative trailing count", LittleEndian({4, 5}), 0, -8, {}, true},
        {"a negative leading count", LittleEndian({1, 2, 3}), -4, 0, {}, true},
        {"a huge negative trailing count", LittleEndian({1, 2}), 0, INT32_MIN, {}, true},
        {"a huge negative leading count", LittleEndian({1, 2}), INT32_MIN, 0, {}, true},
        {"both negative", LittleEndian({1, 2}), -1, -1, {}, true},
    };
    int file = 0;
    for (const auto& c : cases) {
        const std::string path = dir.Write("b" + std::to_string(file++) + ".bin", c.bytes);
        // A new recorder for each case, so the number of failed files below belongs to this case
        // alone.
        RecordingNotices notices;
        TSpectrum s;
        s.LoadBinary(path, c.leading, c.trailing, notices);
        EXPECT_EQ(std::vector<double>(s.FData.begin(), s.FData.end()), c.data) << c.name;
        EXPECT_EQ(notices.FFailedFiles.size(), c.failed ? 1u : 0u) << c.name;
        EXPECT_TRUE(s.FHeader.empty());
        EXPECT_EQ(s.FOldTitle, "");
    }
    RecordingNotices notices;
    TSpectrum missing;
    missing.LoadBinary(dir.File("missing.bin"), 0, 0, notices);
    EXPECT_EQ(notices.FFailedFiles, std::vector<std::string>{dir.File("missing.bin")});
    EXPECT_TRUE(missing.FData.Empty());

    // A directory is no file, whatever size the system gives it.
    TSpectrum directory;
    directory.LoadBinary(dir.File(""), 0, 0, notices);
    // The recorder still holds the missing file, so two entries mean that the directory added one.
    EXPECT_EQ(notices.FFailedFiles.size(), 2u);
    EXPECT_TRUE(directory.FData.Empty());
}

TEST(BinaryReader, ThroughTheConstructor) {
    TempDir dir;
    std::vector<std::int32_t> counts(1024);
    // A Gaussian peak with its top of 5100 at index 400, on a floor of 100. Behind element 0 that
    // index becomes channel 401, where the maximum is expected below.
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<std::int32_t>(100 + 5000 * std::exp(-(double(i) - 400.0) * (double(i) - 400.0) / 500.0));
    const std::string good = dir.Write("run.bin", std::string(32, '\0') + LittleEndian(counts));
    TNumerics numerics;
    RecordingNotices notices;
    TSpectrum s(good, TFileKind::Binary, 32, 0, numerics, notices);
    EXPECT_EQ(s.FName, "run");
    EXPECT_EQ(s.FData.Length(), 1025u);
    EXPECT_EQ(s.FData[1], counts[0]);
    EXPECT_NEAR(s.FMaxPosition, 401.0, 0.5);
    EXPECT_TRUE(notices.FFailedFiles.empty());

    // A failure before any data length: the reader's own notice, then the maximum search fails.
    const std::string shortFile = dir.Write("short.bin", "abcd");
    // Four bytes cannot hold 8 leading ones. The constructor does not stop at the notice, so both
    // the error text and the recorded name are checked.
    EXPECT_EQ(ErrorOf([&] { TSpectrum(shortFile, TFileKind::Binary, 8, 0, numerics, notices); }),
              msg::InvalidOperation);
    EXPECT_EQ(notices.FFailedFiles, std::vector<std::string>{shortFile});

    // A negative count fails the same way, before any data length.
    EXPECT_EQ(ErrorOf([&] { TSpectrum(good, TFileKind::Binary, -4, 0, numerics, notices); }),
              msg::InvalidOperation);
    // The same recorder has served all three constructions: the good read added nothing, and the
    // two failures stand in the order they happened.
    EXPECT_EQ(notices.FFailedFiles, (std::vector<std::string>{shortFile, good}));
}

}  // namespace

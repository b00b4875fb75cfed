/*
 * Runs the calibration list through loading and saving in a fresh temporary directory for each
 * test. The file holds bare 8-byte doubles, while the list in memory holds texts with the latest
 * choice first. A save reorders the caller's list as well as writing the file, so the tests check
 * both, along with the optional message that reports trouble.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/Calibrations.h"

namespace corvalen::testing {
namespace {

using Texts = std::vector<std::string>;

// Builds the expected file bytes, lowest byte first whatever the byte order of the machine. For
// example, 1.0 has the bits 0x3FF0000000000000 and becomes six zero bytes, then F0 and 3F.
std::string Records(std::initializer_list<double> values) {
    std::string bytes;
    for (double value : values) {
        unsigned char le[8];
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i, bits >>= 8) le[i] = static_cast<unsigned char>(bits & 0xFF);
        // The explicit length matters: most small whole numbers contain zero bytes, which would
        // end a C string early.
        bytes.append(reinterpret_cast<const char*>(le), 8);
    }
    return bytes;
}

TEST(Calibrations, LoadListsAtMostTenEntriesInFiveDigits) {
    TempDir dir;
    const std::string path = dir.File("calibrations.res");

    TCalibrationLoad load = LoadCalibrations(path);
    EXPECT_EQ(load.FItems, Texts{"0.00637"});
    EXPECT_EQ(load.FMessage,
              "Missing file: calibrations.res. Calibration will be set to default (0.00637)");

    WriteBytes(path, "");
    // An empty file gives the default entry like a missing one, but without a message.
    load = LoadCalibrations(path);
    EXPECT_EQ(load.FItems, Texts{"0.00637"});
    EXPECT_FALSE(load.FMessage);

    WriteBytes(path, Records({0.0063712345, 0.5}) + "abcd");  // 20 bytes: two entries
    EXPECT_EQ(LoadCalibrations(path).FItems, (Texts{"0.0063712", "0.5"}));

    WriteBytes(path, Records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    load = LoadCalibrations(path);
    EXPECT_EQ(load.FItems, (Texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_FALSE(load.FMessage);

    // The next save writes ten entries.
    EXPECT_FALSE(SaveCalibrations(load.FItems, "1", path));
    EXPECT_EQ(ReadBytes(path), Records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // A directory in place of the file reads like a missing file.
    load = LoadCalibrations(dir.Str());
    EXPECT_EQ(load.FItems, Texts{"0.00637"});
    EXPECT_TRUE(load.FMessage);
}

TEST(Calibrations, SaveMovesTheCurrentTextToTheTop) {
    TempDir dir;
    const std::string path = dir.File("calibrations.res");

    Texts items{"0.00637", "0.0065", "0.007"};
    EXPECT_FALSE(SaveCalibrations(items, "0.0065", path));
    EXPECT_EQ(items, (Texts{"0.0065", "0.00637", "0.007"}));
    EXPECT_EQ(ReadBytes(path), Records({0.0065, 0.00637, 0.007}));

    // Texts compare without regard to letter case, not as numbers.
    items = {"1e-5", "0.00650", "1E-5"};
    // The first match, "1e-5", is replaced by the new spelling at the top; the later "1E-5" stays
    // as a duplicate.
    EXPECT_FALSE(SaveCalibrations(items, "1E-5", path));
    EXPECT_EQ(items, (Texts{"1E-5", "0.00650", "1E-5"}));
    // "0.00650" is the same number but another text, so nothing is removed and the list grows to
    // four.
    EXPECT_FALSE(SaveCalibrations(items, "0.0065", path));
    EXPECT_EQ(items, (Texts{"0.0065", "1E-5", "0.00650", "1E-5"}));

    // A new text before ten entries: eleven in the list, the first ten in the file.
    items = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    EXPECT_FALSE(SaveCalibrations(items, " 0.008", path));
    EXPECT_EQ(items.size(), 11u);
    EXPECT_EQ(items.front(), " 0.008");
    // The blank stays in the list's text but does not stop the number from being read. The entry
    // "10" is now eleventh, so it stays in memory and is lost from the file.
    EXPECT_EQ(ReadBytes(path), Records({0.008, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(LoadCalibrations(path).FItems.front(), "0.008");
}

TEST(Calibrations, EntriesThatAreNoNumbersAreLeftOutAndReported) {
    TempDir dir;
    const std::string path = dir.File("calibrations.res");
    Texts items{"0.00637", "0,007", "0.5"};
    // The empty current text still goes to the top of the list. It and "0,007" are skipped in the
    // file, yet the two valid entries are written despite the message.
    EXPECT_EQ(SaveCalibrations(items, "", path), "Couldn't write to calibrations.res");
    EXPECT_EQ(items, (Texts{"", "0.00637", "0,007", "0.5"}));
    EXPECT_EQ(ReadBytes(path), Records({0.00637, 0.5}));
}

TEST(Calibrations, AFailedWriteKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir.File("calibrations.res");
    WriteBytes(path, Records({0.1}));
    Texts items{"0.1"};
    {
        // Two entries need 16 bytes, so a limit of 8 makes the write fail. The inner scope lifts
        // the limit before the checks.
        WriteLimit limit(8);
        EXPECT_EQ(SaveCalibrations(items, "0.2", path), "Couldn't write to calibrations.res");
    }
    // The list keeps its new order although the save failed.
    EXPECT_EQ(items, (Texts{"0.2", "0.1"}));
    EXPECT_EQ(ReadBytes(path), Records({0.1}));
    // No partly written file may remain beside the old one.
    EXPECT_EQ(dir.Names(), Texts{"calibrations.res"});

    EXPECT_EQ(SaveCalibrations(items, "0.2", dir.File("missing/calibrations.res")),
              "Couldn't write to calibrations.res");
}

TEST(Calibrations, PathIsNextToTheProgramWhenThatIsWritable) {
    TempDir dir;
    const std::string data = dir.File("data/corvalen");
    EXPECT_EQ(CalibrationsPath(dir.Str(), data), dir.File("calibrations.res"));
    // The first directory does not exist, so the path falls back to the data directory, which must
    // exist afterwards.
    EXPECT_EQ(CalibrationsPath(dir.File("gone"), data), data + "/calibrations.res");
    EXPECT_TRUE(fs::is_directory(data));
}

}  // namespace
}  // namespace corvalen::testing

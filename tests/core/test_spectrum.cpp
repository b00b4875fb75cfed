/*
 * Pins down how a spectrum's name is cut from a path and which fields each way of copying or
 * adding spectra touches. A filled source spectrum is copied, added to and copied into others, and
 * the results are compared field by field. The sums also cover unequal lengths and a result too
 * large for a double.
 */
#include <gtest/gtest.h>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"

using namespace corvalen;

namespace {

TEST(SpectrumName, DirectoryAndExtension) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Only the last extension goes, so "run.1.txt" gives "run.1", and a dot in a directory name
    // does not count. Backslash and drive colon separate only on Windows.
    const Case cases[] = {
        {"run.1.txt", "run.1"}, {"run", "run"},   {".txt", ""},
        {"/data/2024.06/run", "run"}, {"/data/a.b/c.dat", "c"}, {"dir/", ""},
#ifdef _WIN32
        {"C:\\spectra\\x.txt", "x"}, {"C:y.dat", "y"},
#else
        {"back\\slash.txt", "back\\slash"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(SpectrumName(c.path), c.name) << c.path;
}

TEST(Spectrum, CopiesAndSums) {
    TSpectrum source;
    source.FName = "a";
    source.FTitle = "t";
    source.FNewFileName = "f";
    source.FOldTitle = "old";
    source.FHeader = {"0.05", "1", "0.3"};
    source.FData = TVect{1, 2, 3, 4};
    source.FMaxPosition = 2.5;
    source.FShifted = true;

    const auto copy = TSpectrum::CreateCopy(source);
    EXPECT_EQ(copy->FHeader, source.FHeader);
    EXPECT_EQ(copy->FData, source.FData);
    EXPECT_EQ(copy->FOldTitle, "old");
    EXPECT_EQ(copy->FMaxPosition, 2.5);
    EXPECT_FALSE(copy->FShifted);
    EXPECT_EQ(copy->FName, "");
    EXPECT_EQ(copy->FTitle, "");
    EXPECT_EQ(copy->FNewFileName, "");
    EXPECT_TRUE(TSpectrum::CreateCopy(TSpectrum())->FData.Empty());

    TSpectrum shorter;
    shorter.FData = TVect{10, 20};
    TSpectrum sum = *copy;
    sum.AddData(shorter);  // common indices only, index 0 included
    EXPECT_EQ(sum.FData, (TVect{11, 22, 3, 4}));
    shorter.AddData(source);  // the receiver keeps its length
    EXPECT_EQ(shorter.FData, (TVect{11, 22}));
    TSpectrum huge;
    // 1e308 doubled exceeds the largest double, about 1.8e308. Receiver and argument are the same
    // object here.
    huge.FData = TVect{0, 1e308};
    try {
        huge.AddData(huge);
        ADD_FAILURE() << "a sum beyond the range of doubles";
    } catch (const CorvalenError& error) {
        EXPECT_STREQ(error.what(), "Floating point overflow");
    }

    TSpectrum receiver;
    receiver.FName = "r";
    receiver.FMaxPosition = 7;
    receiver.FData = TVect{9};
    // Only the counts are taken over, and the receiver grows from one element to four.
    receiver.CopyData(source);
    EXPECT_EQ(receiver.FData, source.FData);
    EXPECT_EQ(receiver.FName, "r");
    EXPECT_EQ(receiver.FMaxPosition, 7);
}

}  // namespace

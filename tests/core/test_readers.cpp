// The text open reads each file by its content: .Chn, analyser export, .mca, two-column text,
// else LT; each kind's metadata and its faults.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/CorvalenError.h"
#include "core/Readers.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;

namespace {

// The two string literals join at compile time, so the path hangs on the source directory and not
// on where the test is run. The tests that use it skip themselves when the data are absent.
const std::filesystem::path RealSpectra = CORVALEN_SOURCE_DIR "/../shared/real-spectra";

// Loads from memory, so the name serves for messages and needs no file behind it: the default
// gives the "x" in the expected texts below. An error thrown by the load passes through to the
// caller, which is what ErrorOf catches.
TSpectrum Read(const std::string& bytes, const char* name = "x") {
    TSpectrum s;
    s.LoadTextBytes(bytes, name);
    return s;
}

// Writes the low byte first and drops whatever lies above 16 bits. The string must already reach
// at + 1, since nothing here makes it longer.
void Put16(std::string& b, std::size_t at, int value) {
    b[at] = static_cast<char>(value & 0xff);
    b[at + 1] = static_cast<char>((value >> 8) & 0xff);
}
// The low half goes first, so 4000000000 (0xEE6B2800) is stored as 00 28 6B EE.
void Put32(std::string& b, std::size_t at, std::uint32_t value) {
    Put16(b, at, static_cast<int>(value & 0xffff));
    Put16(b, at + 2, static_cast<int>(value >> 16));
}

// The defaults describe a well-formed file once counts is filled; a test then changes the one
// field it is about. The lengths of seconds, date and time must stay 2, 8 and 4, because Chn puts
// them in by replacement and another length would move all later fields.
struct TChnFixture {
    std::vector<std::uint32_t> counts;
    // A tick is 20 ms: 5000 / 50 = 100 and 4950 / 50 = 99.
    std::uint32_t realTicks = 5000, liveTicks = 4950;  // 100 s, 99 s
    // The date is day, month name, two year digits and a century digit: 1 puts year 09 in 2009, 0
    // puts year 98 in 1998. The start time is split, with hours and minutes in time and the
    // seconds apart from them.
    std::string seconds = "07", date = "03Feb091", time = "2359";
    // Bytes of the trailer that are kept, from 0 to 512; a larger value adds nothing.
    int trailerBytes = 512;
    std::string description = "Cu foil, 20 K";
    // Zero or more is written as it stands, which lets a test make the header disagree with the
    // counts that follow.
    int headerChannels = -1;  // -1: the number of counts
};

// Builds the whole file in memory: a 32-byte header, four bytes for each count, then the trailer
// cut to length. The header is filled by offset, so its string has to have its full size from the
// start.
std::string Chn(const TChnFixture& f) {
    std::string b(32, '\0');
    Put16(b, 0, 0xffff);
    Put16(b, 2, 1);
    Put16(b, 4, 1);
    b.replace(6, 2, f.seconds);
    Put32(b, 8, f.realTicks);
    Put32(b, 12, f.liveTicks);
    b.replace(16, 8, f.date);
    b.replace(24, 4, f.time);
    Put16(b, 28, 0);
    // The field has 16 bits, so a channel number above 65535 would be cut down without notice.
    Put16(b, 30, f.headerChannels >= 0 ? f.headerChannels : static_cast<int>(f.counts.size()));
    for (std::uint32_t c : f.counts) {
        // Put32 writes in place, so the four bytes are added first and then filled.
        b.append(4, '\0');
        Put32(b, b.size() - 4, c);
    }
    std::string trailer(512, '\0');
    // 0x10000 - 102 is 65434, the 16-bit form of -102, stored as bytes 9A FF.
    Put16(trailer, 0, 0x10000 - 102);
    // One length byte, then the text from offset 321. The default description has 13 characters
    // and so ends at byte 334, the figure the trailer lengths below are built around. More than
    // 191 characters would run past the 512 bytes.
    trailer[320] = static_cast<char>(f.description.size());
    trailer.replace(321, f.description.size(), f.description);
    return b + trailer.substr(0, static_cast<std::size_t>(f.trailerBytes));
}

// A peak of 4000 over a base of 10, cut to whole counts; three places from the top the peak has
// fallen to half, 2010 in all. The place top counts from 0, so in FData the peak stands at top +
// 1.
std::vector<std::uint32_t> Peak(std::size_t n, std::size_t top) {
    std::vector<std::uint32_t> counts(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double d = static_cast<double>(k) - static_cast<double>(top);
        counts[k] = static_cast<std::uint32_t>(10 + 4000.0 / (1.0 + d * d / 9.0));
    }
    return counts;
}

TEST(ChnReader, CountsTimesStartAndDescription) {
    TChnFixture f;
    f.counts = Peak(100, 40);
    // This is above 2147483647, so a signed reading would turn it into -294967296.
    f.counts[0] = 4000000000u;  // counts are unsigned 32-bit
    const TSpectrum s = Read(Chn(f));
    // Index 0 is a zero that belongs to no channel, so 100 counts give a length of 101.
    ASSERT_EQ(s.FData.Length(), 101u);
    EXPECT_EQ(s.FData[0], 0.0);
    EXPECT_EQ(s.FData[1], 4000000000.0);  // channel 1 is the file's first count
    // ASSERT ends the test at the first wrong channel, so a shift by one does not print a failure
    // for all the rest.
    for (std::size_t k = 2; k <= 100; ++k) ASSERT_EQ(s.FData[k], f.counts[k - 1]) << k;
    EXPECT_TRUE(s.FHeader.empty());
    EXPECT_EQ(s.FOldTitle, "Cu foil, 20 K");
    EXPECT_EQ(s.FMeasurement.FFormat, TFormat::Chn);
    EXPECT_EQ(s.FMeasurement.FRealTime, 100.0);
    EXPECT_EQ(s.FMeasurement.FLiveTime, 99.0);
    EXPECT_EQ(s.FMeasurement.FStart, "2009-02-03T23:59:07");
    EXPECT_FALSE(s.FMeasurement.FInputCalibration);

    // The century flag; a date that is no date leaves the start unknown.
    f.date = "31Dec980";
    EXPECT_EQ(Read(Chn(f)).FMeasurement.FStart, "1998-12-31T23:59:07");
    // The form is right but the calendar has no such day. The read still succeeds: a bad date
    // costs the start and not the spectrum.
    f.date = "30Feb091";
    EXPECT_EQ(Read(Chn(f)).FMeasurement.FStart, "");
    f.date = "03Xyz091";
    EXPECT_EQ(Read(Chn(f)).FMeasurement.FStart, "");

    // A missing or shorter trailer: the same counts; the description only when it is there.
    f.date = "03Feb091";
    // 2 bytes hold just the mark, and 100 stop before the description. 321 reach its length byte
    // but none of its text, 333 lack the last character, and 334 is the first length with all of
    // it. A description cut short is dropped whole, so 333 gives an empty title.
    for (int trailer : {0, 2, 100, 321, 333, 334}) {
        f.trailerBytes = trailer;
        const TSpectrum t = Read(Chn(f));
        EXPECT_EQ(t.FData, s.FData) << trailer;
        EXPECT_EQ(t.FOldTitle, trailer >= 334 ? "Cu foil, 20 K" : "") << trailer;
        EXPECT_EQ(t.FMeasurement.FLiveTime, 99.0) << trailer;
    }
}

TEST(ChnReader, FaultsNameTheFileAndTheHeaderField) {
    TChnFixture f;
    f.counts = Peak(64, 30);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // The file keeps its 64 counts and its trailer: 256 + 512 = 768 bytes after the header, which
    // the message counts as 192 counts. When the region is too short, the trailer is not told
    // apart from the counts.
    TChnFixture shortRegion = f;
    shortRegion.headerChannels = 16384;
    TChnFixture longTail = f;
    longTail.headerChannels = 10;  // 54 counts too few: 216 + 512 bytes after them
    TChnFixture none = f;
    // With headerChannels still at -1 the field takes the size of the empty list, which is 0, and
    // the file is its 32-byte header alone.
    none.counts.clear();
    none.trailerBytes = 0;
    std::string ragged = Chn(shortRegion);
    // The file had 800 bytes, so this lengthens it with zeros to 48035. The 3 bytes left over
    // after 12000 counts must be named in the message.
    ragged.resize(32 + 4 * 12000 + 3);
    std::string oneByte = Chn(shortRegion);
    // Here the resize shortens the file to 37 bytes, and the message has to use the singular for
    // both count and byte.
    oneByte.resize(32 + 4 + 1);
    const Case cases[] = {
        {"count region short of the header's channels", Chn(shortRegion),
         "\"run.Chn\", bytes 30-31: the .Chn header says 16384 channels, but the file holds 192 counts after it"},
        {"12000 counts and 3 bytes", ragged,
         "\"run.Chn\", bytes 30-31: the .Chn header says 16384 channels, but the file holds 12000 counts and 3 bytes after it"},
        {"1 count and 1 byte", oneByte,
         "\"run.Chn\", bytes 30-31: the .Chn header says 16384 channels, but the file holds 1 count and 1 byte after it"},
        {"more than a trailer after the counts", Chn(longTail),
         "\"run.Chn\", bytes 30-31: the .Chn header says 10 channels, but the file holds 728 bytes after their counts, more than the 512-byte trailer"},
        {"no channels", Chn(none), "\"run.Chn\", bytes 30-31: the .Chn header says 0 channels"},
    };
    // Each case loads into a new spectrum, so data left by one case cannot hide or cause a failure
    // in the next.
    for (const auto& c : cases) {
        TSpectrum s;
        EXPECT_EQ(ErrorOf([&] { s.LoadTextBytes(c.bytes, "run.Chn"); }), c.message) << c.name;
        EXPECT_TRUE(s.FData.Empty()) << c.name;  // nothing of a faulty file is kept
        EXPECT_EQ(s.FOldTitle, "") << c.name;
    }
}

TEST(ChnReader, OtherBinariesStillGetTheTextReadersMessage) {
    // Raw 32-bit counts whose first count is -1 or 65535: no .Chn header (its size does not
    // fit and its date fields are not text), so the LT rules refuse it as before.
    for (std::uint32_t first : {0xffffffffu, 0x0000ffffu}) {
        // Both first values are stored with FF FF in front, just as a .Chn header begins, so those
        // two bytes alone must not decide the format. Bytes 30-31 are the high half of the value
        // 49 and thus 0. The "no channels" file above has 0 there too, but its date is text, and
        // it is refused as a .Chn.
        std::string raw(4 * 300, '\0');
        Put32(raw, 0, first);
        for (std::size_t k = 1; k < 300; ++k) Put32(raw, 4 * k, static_cast<std::uint32_t>(k * 7));
        EXPECT_EQ(DetectFormat(raw), TFormat::LT);
        EXPECT_EQ(ErrorOf([&] { Read(raw); }), msg::NoNumbers);
    }
    // The -1 mark with less than a whole header.
    EXPECT_EQ(ErrorOf([&] { Read(std::string("\xff\xff", 2) + std::string(20, '\0')); }), msg::NoNumbers);
    // A .Chn holding character 26 is read whole, not cut there as text is.
    TChnFixture f;
    f.counts = Peak(40, 20);
    // All four bytes of this count are 26. It lies at bytes 52 to 55, so a cut there would lose it
    // and the 34 counts after it.
    f.counts[5] = 0x1a1a1a1a;
    EXPECT_EQ(Read(Chn(f)).FData[6], static_cast<double>(0x1a1a1a1a));
}

const std::string McaHead =
    "<<PMCA SPECTRUM>>\r\nTAG - live_data\r\nDESCRIPTION - Am241 source, 4000 s\r\nGAIN - 2\r\n"
    "THRESHOLD - 50\r\nLIVE_MODE - 0\r\nPRESET_TIME - 4000\r\nLIVE_TIME - 3983.720000\r\n"
    "REAL_TIME - 4000.000000\r\nSTART_TIME - 10/20/1998 12:17:17\r\nSERIAL_NUMBER - 1199\r\n"
    "<<CALIBRATION>>\r\nLABEL - Energy (eV)\r\n1 0.000000\r\n322 13950.000000\r\n<<ROI>>\r\n312 330\r\n";
// Serves two ends: after <<END>> it must be ignored, and without <<END>> it is the next section,
// at which the data break off.
const std::string McaTail = "<<DP5 CONFIGURATION>>\r\nRESC=Y;\r\n<<DP5 CONFIGURATION END>>\r\n";

TEST(McaReader, CountsBetweenDataAndEnd) {
    const TSpectrum s = Read(McaHead + "<<DATA>>\r\n0\r\n5\r\n1200\r\n30\r\n2\r\n<<END>>\r\n" + McaTail);
    // The first 0 is the unused index 0, the second is the file's own first count.
    EXPECT_EQ(s.FData, (TVect{0, 0, 5, 1200, 30, 2}));
    EXPECT_TRUE(s.FHeader.empty());
    EXPECT_EQ(s.FOldTitle, "Am241 source, 4000 s");
    EXPECT_EQ(s.FMeasurement.FFormat, TFormat::Mca);
    EXPECT_EQ(s.FMeasurement.FLiveTime, 3983.72);
    EXPECT_EQ(s.FMeasurement.FRealTime, 4000.0);
    // The month comes first in START_TIME: 10/20/1998 is 20 October.
    EXPECT_EQ(s.FMeasurement.FStart, "1998-10-20T12:17:17");

    // No description: the tag; LF line ends; no times.
    const TSpectrum t = Read("\n<<PMCA SPECTRUM>>\nTAG - run 7\nDESCRIPTION - \n<<DATA>>\n4\n9\n<<END>>\n");
    // The blank line in front does not keep the file from being recognised.
    EXPECT_EQ(t.FData, (TVect{0, 4, 9}));
    EXPECT_EQ(t.FOldTitle, "run 7");
    EXPECT_FALSE(t.FMeasurement.FLiveTime);
    EXPECT_EQ(t.FMeasurement.FStart, "");
}

TEST(McaReader, FaultsNameTheFileAndTheLine) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"no data section", McaHead + McaTail, "\"x\": no <<DATA>> section"},
        {"data without end", McaHead + "<<DATA>>\r\n1\r\n2\r\n",
         "\"x\", line 20: the file ends inside the <<DATA>> section of line 18, without <<END>>"},
        {"data ending at the next section", McaHead + "<<DATA>>\r\n1\r\n2\r\n" + McaTail,
         "\"x\", line 21: the <<DATA>> section of line 18 ends at <<DP5 CONFIGURATION>> without <<END>>"},
        {"a word among the counts", McaHead + "<<DATA>>\r\n1\r\n2,5\r\n<<END>>\r\n",
         "\"x\", line 20: \"2,5\" in the <<DATA>> section is not a count"},
        {"no counts", McaHead + "<<DATA>>\r\n<<END>>\r\n", "\"x\", line 19: the <<DATA>> section holds no counts"},
    };
    for (const auto& c : cases) {
        TSpectrum s;
        EXPECT_EQ(ErrorOf([&] { s.LoadTextBytes(c.bytes, "x"); }), c.message) << c.name;
        EXPECT_TRUE(s.FData.Empty()) << c.name;
    }
}

// The counts go 100, 137, 124, 111 and so on, and differ from the channel numbers used here, so a
// reader that took the wrong column would be caught. firstChannel moves the channel column alone,
// which lets two calls be joined with or without a jump.
std::string TwoColumn(std::size_t lines, const std::string& separator, std::size_t firstChannel = 0) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += std::to_string(firstChannel + i) + separator + std::to_string(100 + (i * 37) % 50) + "\n";
    return text;
}

TEST(TwoColumnReader, SecondColumnInOrder) {
    for (const std::string separator : {"\t", " ", "  ", ",", ";", ", ", "\t;"}) {
        // The channels start at 5, yet the count of channel 5 must land in FData[1]: the order of
        // the lines sets the place, not the channel number.
        const TSpectrum s = Read(TwoColumn(20, separator, 5));
        ASSERT_EQ(s.FData.Length(), 21u) << separator;
        for (std::size_t k = 1; k <= 20; ++k) ASSERT_EQ(s.FData[k], 100 + ((k - 1) * 37) % 50) << k;
        EXPECT_EQ(s.FMeasurement.FFormat, TFormat::TwoColumn);
        EXPECT_TRUE(s.FHeader.empty());
        EXPECT_EQ(s.FOldTitle, "");
    }
    // Up to five lines of names; the first is the old title. CR LF, blank lines, decimals.
    const TSpectrum t = Read("Sample 7, 295 K\r\n\r\nchannel;counts\r\n" + TwoColumn(16, ";") + "\r\n16;1.5e2\r\n\r\n");
    EXPECT_EQ(t.FOldTitle, "Sample 7, 295 K");
    // 16 lines from TwoColumn and one more after a blank line make 17 counts, plus index 0.
    ASSERT_EQ(t.FData.Length(), 18u);
    EXPECT_EQ(t.FData[17], 150.0);
}

TEST(TwoColumnReader, WhatIsNotTwoColumnTextKeepsTheLtRules) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string sixNames;
    // One more line of names than the five that are allowed.
    for (int i = 0; i < 6; ++i) sixNames += "name\n";
    // A fault after only two lines of a channel rising by 1 is too little to call it two-column.
    const std::string earlyJump = TwoColumn(2, "\t") + TwoColumn(18, "\t", 3);
    // In four of these cases 20 good lines follow, and still the file is LT because of what stands
    // in front. A line of numbers that is not a whole channel and a count, such as 0.05, 0 1 2 or
    // 0.0 5, is not passed over as a line of names.
    const Case cases[] = {
        {"a jump after two lines", earlyJump},
        {"15 data lines", TwoColumn(15, "\t")},
        {"six lines of names", sixNames + TwoColumn(20, "\t")},
        {"a one-number header line first", "0.05\n" + TwoColumn(20, "\t")},
        {"three numbers a line", "0 1 2\n" + TwoColumn(20, " ")},
        {"channels that fall", "5 1\n4 1\n3 1\n2 1\n1 1\n0 1\n-1 1\n-2 1\n-3 1\n-4 1\n-5 1\n-6 1\n-7 1\n-8 1\n-9 1\n-10 1\n"},
        {"a decimal channel", "0.0 5\n" + TwoColumn(20, " ", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectFormat(c.bytes), TFormat::LT) << c.name;
    // An LT file of rows of two counts reads as before.
    const TSpectrum s = Read(TwoColumn(15, " "));
    EXPECT_EQ(s.FMeasurement.FFormat, TFormat::LT);
    // All 30 numbers are counts here, the channel numbers included, plus index 0.
    EXPECT_EQ(s.FData.Length(), 31u);
}

TEST(TwoColumnReader, FaultsAfterTheFirstLinesNameTheLine) {
    const std::string head = "ch\tcount\n" + TwoColumn(20, "\t");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"a channel jump", head + "25\t7\n", "\"x\", line 22: channel 25 follows channel 19; the channels must rise by 1"},
        {"a third column", head + "20\t7\t8\n", "\"x\", line 22: \"20\t7\t8\" is not a channel and a count"},
        {"a trailing text", head + "\nend of data\n", "\"x\", line 23: \"end of data\" is not a channel and a count"},
        {"a decimal comma", head + "20\t7,5\n", "\"x\", line 22: \"20\t7,5\" is not a channel and a count"},
    };
    for (const auto& c : cases) {
        TSpectrum s;
        EXPECT_EQ(ErrorOf([&] { s.LoadTextBytes(c.bytes, "x"); }), c.message) << c.name;
        EXPECT_TRUE(s.FData.Empty()) << c.name;
    }
}

// A file that begins as two-column text is refused at its first fault, also within the first 16
// lines, instead of being read as LT text with the channel numbers among the counts.
TEST(TwoColumnReader, AnEarlyFaultIsRefusedByItsLine) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"a jump at line 11", TwoColumn(10, "\t") + TwoColumn(10, "\t", 11),
         "\"x\", line 11: channel 11 follows channel 9; the channels must rise by 1"},
        {"a decimal comma at line 5", "# run 4\n" + TwoColumn(3, " ") + "3 7,5\n" + TwoColumn(20, " ", 4),
         "\"x\", line 5: \"3 7,5\" is not a channel and a count"},
        {"a byte-order mark, then a third column", "\xEF\xBB\xBF" + TwoColumn(3, "\t") + "3\t1\t2\n",
         "\"x\", line 4: \"3\t1\t2\" is not a channel and a count"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectFormat(c.bytes), TFormat::TwoColumn) << c.name;
        TSpectrum s;
        EXPECT_EQ(ErrorOf([&] { s.LoadTextBytes(c.bytes, "x"); }), c.message) << c.name;
        EXPECT_TRUE(s.FData.Empty()) << c.name;
    }
}

// The lines before the counts: any number of "#" lines; the channel width as the input
// calibration in ns, the start, and the total counts checked against the counts.
TEST(TwoColumnReader, HeaderLinesThatAreRead) {
    struct Case {
        const char* name;
        std::string header;
        // Empty where the header gives no width with a known unit; a bare 5 is not assumed to be
        // in any unit.
        std::optional<double> calibration;
        const char* start;
        const char* note;  // "" for none
    };
    // TwoColumn(20) adds up to 2480.
    const Case cases[] = {
        {"picoseconds", "# Channel-Resolution: 5.0000ps\n", 0.005, "", ""},
        {"nanoseconds and a blank", "#Channel resolution: 0.0125 ns\n", 0.0125, "", ""},
        {"channel width per channel", "# Channel width = 6.25 ps/channel\n", 0.00625, "", ""},
        {"time per channel", "# TIME PER CHANNEL: 0.004ns\n", 0.004, "", ""},
        {"no unit", "# Channel-Resolution: 5\n", std::nullopt, "", ""},
        {"another unit", "# Channel width: 5 furlongs\n", std::nullopt, "", ""},
        {"an ISO start", "# Start: 2024-03-07 09:15:02\n", std::nullopt, "2024-03-07T09:15:02", ""},
        {"a bare date and time", "# 07.03.2024 09:15\n", std::nullopt, "2024-03-07T09:15:00", ""},
        {"a US date", "# Measurement date: 03/07/2024 09:15:02\n", std::nullopt, "2024-03-07T09:15:02", ""},
        {"no date", "# Start: soon\n", std::nullopt, "", ""},
        {"total counts that agree", "# Total Counts: 2480\n", std::nullopt, "", ""},
        {"total counts that differ", "# title\n# Total Counts: 2500\n", std::nullopt, "",
         "x.dat: line 2 says 2500 total counts, but the counts read add up to 2480"},
        {"more than five comment lines", "#\n#\n#\n#\n#\n#\n# Channel-Resolution: 4ps\n", 0.004, "", ""},
    };
    // Picoseconds are divided by 1000, so 5.0000ps becomes 0.005 and 6.25 ps becomes 0.00625.
    // Dates with dots put the day first and dates with slashes the month first: 07.03.2024 and
    // 03/07/2024 are both 7 March. Seconds that are not given become 00.
    for (const auto& c : cases) {
        TSpectrum s;
        // The note expected below names x.dat without its directory.
        s.LoadTextBytes(c.header + TwoColumn(20, "\t"), "dir/x.dat");
        EXPECT_EQ(s.FMeasurement.FFormat, TFormat::TwoColumn) << c.name;
        EXPECT_EQ(s.FMeasurement.FInputCalibration, c.calibration) << c.name;
        EXPECT_EQ(s.FMeasurement.FStart, c.start) << c.name;
        // A total that does not agree leaves a note and is no error: the counts are kept as read.
        EXPECT_EQ(s.FMeasurement.FReadNotes,
                  *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{})
            << c.name;
        ASSERT_EQ(s.FData.Length(), 21u) << c.name;
    }
}

// A UTF-8 byte-order mark is no part of the text, and the analyser export's section names
// are found in any letter case.
TEST(ReadByContent, ByteOrderMarkAndLetterCase) {
    // The mark has its own literal because a hex escape takes in all hex digits after it: with
    // 0.005 in the same literal, \xBF0 would be read as one escape.
    const std::string bom = "\xEF\xBB\xBF";
    const TSpectrum lt = Read(bom + "0.005\r\n1\r\n0.3\r\n1 2 3 4\r\n");
    EXPECT_EQ(lt.FMeasurement.FFormat, TFormat::LT);
    // A mark left in the text would stand in front of 0.005 and spoil the first header value.
    EXPECT_EQ(lt.FHeader, (std::vector<std::string>{"0.005", "1", "0.3"}));
    EXPECT_EQ(lt.FOldTitle, "");
    EXPECT_EQ(lt.FData.Length(), 5u);
    EXPECT_EQ(Read(bom + TwoColumn(20, "\t")).FData.Length(), 21u);
    // The second item is made a std::string by hand because both items of the list must have the
    // same type. The line "0 2" gives the first and last channel, hence three counts and a length
    // of 4.
    for (const std::string spe : {bom + "$SPEC_ID:\r\nSi\r\n$DATA:\r\n0 2\r\n1\r\n2\r\n3\r\n",
                                  std::string("$spec_id:\r\nSi\r\n$data:\r\n0 2\r\n1\r\n2\r\n3\r\n")}) {
        const TSpectrum s = Read(spe);
        EXPECT_EQ(s.FMeasurement.FFormat, TFormat::Spe) << spe;
        EXPECT_EQ(s.FOldTitle, "Si");
        EXPECT_EQ(s.FData.Length(), 4u);
    }
}

TEST(MeasurementRecord, LtInputsAnalyserExportsAndBinaries) {
    // The text line in front is not one of the three header values. Of those, the first is the
    // calibration and the third the FWHM.
    const TSpectrum lt = Read("Run 4\r\n0.0250\r\n1e3\r\n0.3\r\n1 2 3 4\r\n");
    EXPECT_EQ(lt.FMeasurement.FFormat, TFormat::LT);
    EXPECT_EQ(lt.FMeasurement.FInputCalibration, 0.025);
    EXPECT_EQ(lt.FMeasurement.FInputFwhm, 0.3);
    EXPECT_FALSE(lt.FMeasurement.FLiveTime);
    EXPECT_EQ(lt.FMeasurement.FStart, "");
    const TSpectrum two = Read("0.0250\r\n1e3\r\n1 2 3 4\r\n");  // two header lines: neither value
    EXPECT_FALSE(two.FMeasurement.FInputCalibration);
    EXPECT_FALSE(two.FMeasurement.FInputFwhm);

    const std::string spe = "$SPEC_ID:\r\nSi\r\n$DATE_MEA:\r\n04/25/2017 12:54:27\r\n$MEAS_TIM:\r\n16543 16557\r\n"
                            "$DATA:\r\n0 2\r\n1\r\n2\r\n3\r\n";
    const TSpectrum s = Read(spe);
    EXPECT_EQ(s.FMeasurement.FFormat, TFormat::Spe);
    // $MEAS_TIM gives the live time first and the real time second.
    EXPECT_EQ(s.FMeasurement.FLiveTime, 16543.0);
    EXPECT_EQ(s.FMeasurement.FRealTime, 16557.0);
    EXPECT_EQ(s.FMeasurement.FStart, "2017-04-25T12:54:27");
    // Times after the counts; a date that is no date stays unknown.
    const TSpectrum late = Read("$SPEC_ID:\r\n$DATE_MEA:\r\n25.04.2017\r\n$DATA:\r\n0 1\r\n1\r\n2\r\n$MEAS_TIM:\r\n10 12.5\r\n");
    EXPECT_EQ(late.FMeasurement.FStart, "");
    // A section after $DATA is still read, and the time may have decimals.
    EXPECT_EQ(late.FMeasurement.FRealTime, 12.5);

    // LoadBinary takes a path, so these bytes have to be on disk.
    corvalen::testing::TempDir dir;
    const std::string bin = dir.Write("a.bin", std::string(4 * 8, '\x01'));
    TSpectrum b;
    b.LoadBinary(bin, 0, 0, SilentNotices());
    EXPECT_EQ(b.FMeasurement.FFormat, TFormat::Binary);
    // "Open binaries" reads a .Chn as raw values: no detection there.
    TChnFixture f;
    f.counts = Peak(8, 3);
    const std::string chn = dir.Write("a.Chn", Chn(f));
    TSpectrum raw;
    raw.LoadBinary(chn, 0, 0, SilentNotices());
    // Header and trailer become values like the counts, and index 0 comes on top of the 144.
    EXPECT_EQ(raw.FData.Length(), 145u);  // (32 + 32 + 512) / 4 values
}

// The real acquisitions: each .CHN and its .Spe export give the same spectrum and metadata.
TEST(RealSpectraByContent, ChnAndSpePairsAgree) {
    const std::filesystem::path dir = RealSpectra / "ortec";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    TNumerics numerics;
    int pairs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The comparison is case-sensitive, so a file ending in .Chn would be passed over.
        if (entry.path().extension() != ".CHN") continue;
        std::filesystem::path spePath = entry.path();
        spePath.replace_extension(".Spe");
        const TSpectrum chn(entry.path().string(), TFileKind::Text, 0, 0, numerics, SilentNotices());
        const TSpectrum spe(spePath.string(), TFileKind::Text, 0, 0, numerics, SilentNotices());
        ++pairs;
        EXPECT_EQ(chn.FMeasurement.FFormat, TFormat::Chn);
        EXPECT_EQ(spe.FMeasurement.FFormat, TFormat::Spe);
        EXPECT_TRUE(chn.FData.Length() == 16385 || chn.FData.Length() == 8193) << entry.path();
        EXPECT_EQ(chn.FData, spe.FData) << entry.path();
        // The two paths differ in their extension alone, so equal names mean that the extension is
        // no part of FName.
        EXPECT_EQ(chn.FName, spe.FName);
        EXPECT_EQ(chn.FMaxPosition, spe.FMaxPosition);
        EXPECT_EQ(chn.FOldTitle, spe.FOldTitle);
        // Two empty times would compare as equal, so both must be present before the comparisons
        // below mean anything.
        ASSERT_TRUE(chn.FMeasurement.FLiveTime && chn.FMeasurement.FRealTime);
        EXPECT_EQ(chn.FMeasurement.FLiveTime, spe.FMeasurement.FLiveTime) << entry.path();
        EXPECT_EQ(chn.FMeasurement.FRealTime, spe.FMeasurement.FRealTime) << entry.path();
        EXPECT_EQ(chn.FMeasurement.FStart, spe.FMeasurement.FStart) << entry.path();
        // A full date and time such as 2017-04-25T12:54:27 has 19 characters; this rules out two
        // starts that agree because both are empty.
        EXPECT_EQ(chn.FMeasurement.FStart.size(), 19u);
    }
    // Without this, a directory with no .CHN file in it would pass with nothing compared.
    EXPECT_EQ(pairs, 2);
    const TSpectrum first((dir / "1110C NAA cave pottery.CHN").string(), TFileKind::Text, 0, 0, numerics,
                          SilentNotices());
    EXPECT_EQ(first.FMeasurement.FLiveTime, 16543.0);
    EXPECT_EQ(first.FMeasurement.FStart, "2017-04-25T12:54:27");
}

TEST(RealSpectraByContent, TwoColumnLifetimeSpectrum) {
    const std::filesystem::path file = RealSpectra / "two-column" / "TestData_5psPerChannel.dat";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is absent";
    TNumerics numerics;
    const TSpectrum s(file.string(), TFileKind::Text, 0, 0, numerics, SilentNotices());
    EXPECT_EQ(s.FMeasurement.FFormat, TFormat::TwoColumn);
    ASSERT_EQ(s.FData.Length(), 10001u);
    // The search leaves out index 0, but the distance is taken from begin(), so top is an index
    // into FData. The file counts its channels from 0, which puts channel 565 at 566.
    const auto top = std::max_element(s.FData.begin() + 1, s.FData.end()) - s.FData.begin();
    EXPECT_NEAR(static_cast<double>(top), 566, 3);  // file channel 565
    EXPECT_NEAR(s.FMaxPosition, 566, 8);
}

}  // namespace

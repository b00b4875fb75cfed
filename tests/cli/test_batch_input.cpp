// corvalen-batch: usage, reading, --info, --suggest, processing order and the failures that stop
// a run.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/BatchTestSupport.h"
#include "core/CorvalenError.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "core/Version.h"

namespace corvalen::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Drives corvalen-batch through whole command lines and checks exit status, stdout and stderr,
// mostly to the byte. Status 2 stands for a refused command line and 1 for a run that failed on a
// file; in both cases stdout must stay empty. Expected numbers come from the synthetic counts or
// from the core classes called directly on the same file, so the tool is compared with the code it
// wraps. Prefix builds the start of a message about one file, which the failure and notice tests
// put before the core message texts.
std::string Prefix(const std::string& file) { return "corvalen-batch: " + file + ": "; }

// Keeps notices as lines instead of printing them, so that a test can ask whether a fixture sets
// one off when the core is called directly. The text after the file name matches what the tool
// prints after its prefix.
class RecordingNotices final : public TNotices {
public:
    std::vector<std::string> FLines;
    void BinaryFileFailed(const std::string& fileName) override {
        FLines.push_back(fileName + ": " + msg::BinaryFailed);
    }
    void FarVertex(const TSpectrum& s) override { FLines.push_back(s.FName + ": cc"); }
};

TEST(BatchUsage, WrongUsageGivesStatusTwoAndNothingElse) {
    TempDir dir;
    const std::string f = dir.File("a.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(200, 100, 10, 1000, 10)));
    const std::string out = dir.File("out");
    // Some cases hold a value that is out of range or no number, others an option without the one
    // it goes with: --leading without --binary, --data without --info, --sums without --output.
    // The input file itself is good, so nothing but the command line can cause the refusal.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--info"},
        {"--frobnicate", f},
        {"--leading", "8", f},
        {"--data", f},
        {"--shift-to", "abc", f},
        {"--shift-to", "1.5", f},
        {"--shift-to", "0", f},
        {"--shift-to", "-2147483648", f},
        {"--narrow-to", "", f},
        {"--sums", f},
        {"--overwrite", "yes", f},
        {"--output", out, "--root-length", "0", f},
        {"--output", out, "--group-size", "201", f},
        {"--output", out, "--key-init", "1,5", f},
        {"--output", out, "--key-step", "", "--no-constants", f},
        {"--output", out, "--key-init", "1,5", "--sums", f},
        {"--output", out, "--overwrite", "maybe", f},
        {"--output", out, "--resize", "", f},
        {"--output", "", f},
    };
    for (const auto& args : cases) {
        const std::string shown = ::testing::PrintToString(args);
        const TBatchResult r = Batch(args);
        EXPECT_EQ(r.FStatus, 2) << shown;
        EXPECT_EQ(r.FOut, "") << shown;
        // rfind with position 0 looks at the start of the text alone, so this asks that stderr
        // begins with the message; the usage text must follow on a later line.
        EXPECT_EQ(r.FErr.rfind("corvalen-batch: ", 0), 0u) << shown << r.FErr;
        EXPECT_NE(r.FErr.find("\nUsage: corvalen-batch "), std::string::npos) << shown;
    }
    // Many of the cases name this directory with --output, so its absence shows that the command
    // line is refused before anything is created.
    EXPECT_FALSE(std::filesystem::exists(out));
    // A target below channel 1 is refused before any file is read.
    const TBatchResult below = Batch({"--shift-to", "0", "--info", dir.File("missing.txt")});
    // The input does not exist, so reading it first would give a message about the file instead.
    // Only the first line is compared, because the usage text comes after it.
    EXPECT_EQ(below.FErr.substr(0, below.FErr.find('\n')),
              "corvalen-batch: --shift-to: Channel index must be 1 or more (0 given)");

    const TBatchResult help = Batch({"--help"});
    EXPECT_EQ(help.FStatus, 0);
    EXPECT_EQ(help.FOut.rfind("Usage: corvalen-batch ", 0), 0u);
    EXPECT_NE(help.FOut.find("--narrow-to N"), std::string::npos);
    EXPECT_NE(help.FOut.find(std::string("--version             show the version (") + Version +
                             ")\n"),
              std::string::npos);
    EXPECT_EQ(help.FErr, "");

    // --version wins over everything else on the line, as --help does.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--shift-to", "0", "--version", f}}) {
        const TBatchResult version = Batch(args);
        EXPECT_EQ(version.FStatus, 0);
        EXPECT_EQ(version.FOut, std::string("corvalen-batch ") + Version + "\n");
        EXPECT_EQ(version.FErr, "");
    }
}

TEST(BatchInfo, TextSpectrumFields) {
    TempDir dir;
    const auto counts = PeakCounts(400, 200.3, 15, 10000, 50);
    // Only the last extension is taken off for the name, so run.1.txt has to show as run.1.
    const std::string f = dir.File("run.1.txt");
    WriteBytes(f, TextSpectrum(counts, "Sample A, 295 K", {"0.0250", "1e3", "0.3"}));

    const TBatchResult r = Batch({"--info", "--data", f});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    EXPECT_EQ(r.FErr, "");
    // The raw text is checked here because the parsed object no longer tells in which order the
    // members were written.
    EXPECT_EQ(r.FOut.rfind("{\"name\":\"run.1\",\"file\":", 0), 0u) << r.FOut;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 1u);
    const json& j = lines[0];

    TNumerics numerics;
    // The reference is the same file read by the core class. The position is compared with it
    // exactly, so the JSON number must carry enough digits to give the same double back.
    const TSpectrum expected(f, TFileKind::Text, 0, 0, numerics, SilentNotices());
    EXPECT_EQ(j["name"], "run.1");
    EXPECT_EQ(j["file"], f);
    EXPECT_EQ(j["channels"], 400);
    EXPECT_EQ(j["max_position"].get<double>(), expected.FMaxPosition);
    // A check against a fixed number as well, since the comparison with the core class alone would
    // pass if both were wrong in the same way.
    EXPECT_NEAR(j["max_position"].get<double>(), 200.22, 0.02);
    EXPECT_EQ(j["shifted"], false);
    // Header numbers are shown as re-printed and not as typed: 0.0250 becomes 0.025 and 1e3
    // becomes 1000.
    EXPECT_EQ(j["header"], json({"0.025", "1000", "0.3"}));
    EXPECT_EQ(j["old_title"], "Sample A, 295 K");
    // The data member holds element 0 as well as the 400 channels, so its index is the channel
    // number.
    ASSERT_EQ(j["data"].size(), 401u);
    EXPECT_EQ(j["data"][0].get<double>(), 0.0);
    for (std::size_t k = 1; k <= 400; ++k) {
        ASSERT_EQ(j["data"][k].get<double>(), static_cast<double>(counts[k])) << k;
    }

    // Without --data there is no data member.
    const auto plain = JsonLines(Batch({"--info", f}).FOut);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].contains("data"));
}

TEST(BatchInfo, BinarySpectrumFields) {
    TempDir dir;
    auto counts = PeakCounts(300, 120, 12, 5000, 20);
    // Negative counts, down to the smallest 32-bit integer, must come through with their sign; a
    // reader that took the values as unsigned would show large positive counts.
    counts[1] = -1;
    counts[2] = -2147483648L;
    const std::string f = dir.File("det0.bin");
    // The 3 trailing bytes asked of the helper and the 2 added here make up the 5 given to
    // --trailing below, and the 6 leading ones match --leading.
    WriteBytes(f, BinarySpectrum(counts, 6, 3) + "\x01\x02");  // 2 bytes short of a value

    const TBatchResult r =
        Batch({"--binary", "--leading", "6", "--trailing", "5", "--info", "--data", f});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 1u);
    const json& j = lines[0];
    TNumerics numerics;
    const TSpectrum expected(f, TFileKind::Binary, 6, 5, numerics, SilentNotices());
    EXPECT_EQ(j["name"], "det0");
    EXPECT_EQ(j["channels"], 300);
    EXPECT_EQ(j["max_position"].get<double>(), expected.FMaxPosition);
    EXPECT_EQ(j["header"], json::array());
    EXPECT_EQ(j["old_title"], "");
    ASSERT_EQ(j["data"].size(), 301u);
    for (std::size_t k = 0; k <= 300; ++k) {
        ASSERT_EQ(j["data"][k].get<double>(), k == 0 ? 0.0 : static_cast<double>(counts[k])) << k;
    }
}

TEST(BatchInfo, TextsThatAreNotUtf8AreTakenAsLatin1) {
    TempDir dir;
    const auto counts = PeakCounts(200, 100, 10, 1000, 10);
    const std::string latin = dir.File("latin.txt");
    const std::string utf8 = dir.File("sp\xC3\xA9ktrum.txt");
    // The lone byte FC is not valid UTF-8, so the title is read as Latin-1 and shown as the two
    // bytes C3 BC. The second file holds these two bytes already and must not be converted once
    // more. The tab and the quotes test the JSON escaping on the way.
    WriteBytes(latin, TextSpectrum(counts, "Probe M\xFCller\t\"quoted\""));
    WriteBytes(utf8, TextSpectrum(counts, "Probe M\xC3\xBCller"));

    const TBatchResult r = Batch({"--info", latin, utf8});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["old_title"], "Probe M\xC3\xBCller\t\"quoted\"");
    EXPECT_EQ(lines[1]["old_title"], "Probe M\xC3\xBCller");
    EXPECT_EQ(lines[1]["name"], "sp\xC3\xA9ktrum");
}

TEST(BatchInfo, WhatTheFilesSayOfTheirMeasurement) {
    TempDir dir;
    const auto counts = PeakCounts(200, 100, 10, 1000, 10);
    const std::string lt = dir.File("lt.dat");
    WriteBytes(lt, TextSpectrum(counts, "Cu", {"0.0250", "1e3", "0.3"}));
    std::string mcaText = "<<PMCA SPECTRUM>>\r\nTAG - t\r\nLIVE_TIME - 98.5\r\nREAL_TIME - 100\r\n"
                          "START_TIME - 03/22/2019 15:00:45\r\n<<DATA>>\r\n";
    std::string twoText = "channel\tcounts\n";
    for (std::size_t k = 1; k < counts.size(); ++k) {
        mcaText += std::to_string(counts[k]) + "\r\n";
        // The channel column counts from 0 here and the file must still give 200 channels.
        twoText += std::to_string(k - 1) + "\t" + std::to_string(counts[k]) + "\n";
    }
    const std::string mca = dir.File("run.mca");
    // The end mark is added only while writing, so that mcaText can be written again below as a
    // file that breaks off.
    WriteBytes(mca, mcaText + "<<END>>\r\n");
    const std::string two = dir.File("two.txt");
    WriteBytes(two, twoText);
    const std::string record = dir.File("record.json");

    const TBatchResult r = Batch({"--info", "--record", record, lt, mca, two});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 3u);
    // Null is expected for what a format does not state, for example the live time of an LT file.
    // The start time is given month first in the file and must come out in ISO order.
    const json expected[] = {
        {{"format", "lt"}, {"live_time", nullptr}, {"real_time", nullptr}, {"start", nullptr},
         {"input_calibration", 0.025}, {"input_fwhm", 0.3}},
        {{"format", "mca"}, {"live_time", 98.5}, {"real_time", 100.0}, {"start", "2019-03-22T15:00:45"},
         {"input_calibration", nullptr}, {"input_fwhm", nullptr}},
        {{"format", "two-column"}, {"live_time", nullptr}, {"real_time", nullptr}, {"start", nullptr},
         {"input_calibration", nullptr}, {"input_fwhm", nullptr}},
    };
    const json doc = json::parse(ReadBytes(record));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["channels"], 200) << i;
        // The same table is held against the --info line and the record entry of each input, so
        // the two cannot drift apart unnoticed.
        for (const auto& [key, value] : expected[i].items()) {
            EXPECT_EQ(lines[i][key], value) << i << " " << key;
            EXPECT_EQ(doc["inputs"][i][key], value) << i << " " << key;
        }
    }
    EXPECT_EQ(lines[1]["old_title"], "t");
    EXPECT_EQ(lines[2]["old_title"], "channel\tcounts");

    // With --binary the kind is not worked out from the content: the same file that was just
    // recognised as mca is now read as plain values.
    const auto binary = JsonLines(Batch({"--binary", "--info", mca}).FOut);
    ASSERT_EQ(binary.size(), 1u);
    EXPECT_EQ(binary[0]["format"], "binary");

    // A malformed file of a recognised kind: one message naming the file and the place.
    WriteBytes(mca, mcaText);
    const TBatchResult bad = Batch({"--info", mca});
    EXPECT_EQ(bad.FStatus, 1);
    EXPECT_EQ(bad.FOut, "");
    EXPECT_EQ(bad.FErr, "corvalen-batch: " + mca +
                            ", line 206: the file ends inside the <<DATA>> section of line 6, without <<END>>\n");
}

// A run keeps what an --info line shows of each spectrum and forms the line at its end; with
// --data the line is formed whole while the spectrum is at hand. Both give the same bytes, after
// reading, after each kind of processing and with the alignment's members, over every format.
TEST(BatchInfo, TheLineFormedAtTheEndIsTheLineOfTheSpectrumAsItWas) {
    TempDir dir;
    std::vector<std::string> files;
    // Titles with quotes need escaping and the last one is 300 characters long, so a line rebuilt
    // from kept values is tested on more than short plain text. The second header value differs
    // from file to file, which would show values mixed up between spectra.
    for (int i = 0; i < 6; ++i) {
        files.push_back(dir.File("lt" + std::to_string(i) + ".dat"));
        const std::string title = i == 5 ? std::string(300, 'x') : "Cu \"" + std::to_string(i) + "\"";  // long texts too
        WriteBytes(files.back(), TextSpectrum(PeakCounts(400, 150 + 0.3 * i, 6, 20000, 10), title,
                                              {"0.0250", std::to_string(i), " 0.3 "}));
    }
    std::string mca = "<<PMCA SPECTRUM>>\r\nTAG - t\r\nLIVE_TIME - 98.5\r\nREAL_TIME - 100\r\n"
                      "START_TIME - 03/22/2019 15:00:45\r\n<<DATA>>\r\n";
    const auto counts = PeakCounts(400, 151, 6, 20000, 10);
    for (std::size_t k = 1; k < counts.size(); ++k) mca += std::to_string(counts[k]) + "\r\n";
    files.push_back(dir.File("run.mca"));
    WriteBytes(files.back(), mca + "<<END>>\r\n");
    const fs::path shared = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    // These files may be absent; the test then runs on the seven files made above.
    if (fs::is_directory(shared))
        for (const char* name : {"Si_2.Spe", "two-column/TestData_5psPerChannel.dat"})
            if (fs::exists(shared / name)) files.push_back((shared / name).string());

    const std::vector<std::vector<std::string>> runs = {
        {"--info"},
        {"--info", "--shift-to", "120", "--narrow-to", "300"},
        {"--info", "--remove-leading", "7", "--rebin", "2"},
        {"--info", "--align", "template"},
        {"--info", "--align", "template", "--shift-to", "120", "--shift-mode", "integer"},
    };
    for (const auto& run : runs) {
        std::vector<std::string> kept = run, whole = run;
        whole.push_back("--data");
        std::vector<std::string> inputs = files;
        // Seven entries are the six LT files and run.mca, so the optional files are left out of
        // the alignment runs.
        if (run.size() > 1 && run[1] == "--align") inputs.resize(7);  // one channel width
        kept.insert(kept.end(), inputs.begin(), inputs.end());
        whole.insert(whole.end(), inputs.begin(), inputs.end());
        const TBatchResult a = Batch(kept), b = Batch(whole);
        ASSERT_EQ(a.FStatus, 0) << a.FErr;
        ASSERT_EQ(b.FStatus, 0) << b.FErr;
        // Asking for --data must not change the checks and notices either.
        EXPECT_EQ(a.FErr, b.FErr);
        std::istringstream withData(b.FOut);
        std::string expected;
        for (std::string line; std::getline(withData, line);) {
            // Cuts the data member out, from its comma to the first closing bracket, which is its
            // end because the array holds plain numbers. A title cannot match the searched text,
            // since quotes inside a JSON string are escaped. What is left must equal the line of
            // the run without --data.
            const std::size_t data = line.find(",\"data\":[");
            ASSERT_NE(data, std::string::npos) << line.substr(0, 200);
            expected += line.substr(0, data) + line.substr(line.find(']', data) + 1) + "\n";
        }
        EXPECT_EQ(a.FOut, expected) << run.back();
        // Guards against two empty outputs that would compare as equal.
        EXPECT_EQ(JsonLines(a.FOut).size(), inputs.size());
    }
}

TEST(BatchSuggest, FromTheLastFileBeforeProcessing) {
    TempDir dir;
    std::vector<long> plateau(1000, 0);
    // A flat level with sharp edges, so the expected suggestion can be read off the loop: it
    // begins at 100 and ends at 899.
    for (std::size_t i = 100; i <= 899; ++i) plateau[i] = 50;
    const std::string first = dir.File("first.bin");
    const std::string last = dir.File("last.bin");
    WriteBytes(first, BinarySpectrum(PeakCounts(999, 500, 30, 900, 5)));
    WriteBytes(last, BinarySpectrum(plateau));

    // Removing 100 leading channels would move both edges down by 100 if the suggestion were
    // worked out afterwards; 100 and 899 show that it is taken from the spectrum as read. The
    // first file has a peak and no plateau, so the numbers can only come from the last one.
    const TBatchResult r =
        Batch({"--binary", "--suggest", "--info", "--remove-leading", "100", first, last});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    EXPECT_EQ(r.FOut.substr(0, r.FOut.find('\n')),
              "{\"leading_channels\":100,\"last_channel\":899}");
    const auto lines = JsonLines(r.FOut);
    // One line for the suggestion, then one for each of the two spectra.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["name"], "first");
    EXPECT_EQ(lines[2]["channels"], 999 - 100);

    // Too few elements for a level: the run stops at the last file.
    const std::string tiny = dir.File("tiny.bin");
    WriteBytes(tiny, BinarySpectrum({0, 5, 9, 7, 3, 2}));
    const TBatchResult t = Batch({"--binary", "--suggest", first, tiny});
    // The check on lengths is printed before the failure, and stdout stays empty even though the
    // first file was read without trouble.
    EXPECT_EQ(t.FStatus, 1);
    EXPECT_EQ(t.FOut, "");
    EXPECT_EQ(t.FErr, "corvalen-batch: check: spectra of different lengths: 999 channels in 1 spectrum, 5 in "
                      "1 spectrum (tiny)\n" +
                          Prefix(tiny) + msg::DivisionByZero + "\n");
}

TEST(BatchProcessing, ShiftThenRemoveThenNarrow) {
    TempDir dir;
    const std::string f = dir.File("p.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(400, 200.3, 15, 10000, 50)));

    // The options stand in the reverse of the order in which they are applied. The tool has a
    // fixed order, shift, remove, narrow, whatever the command line says.
    const TBatchResult r = Batch({"--narrow-to", "300", "--remove-leading", "7", "--shift-to",
                                  "150", "--info", "--data", f});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 1u);

    // The processing calls change the spectrum they are given, so each order needs a freshly read
    // one.
    auto load = [&] {
        TNumerics numerics;
        return std::make_unique<TSpectrum>(f, TFileKind::Text, 0, 0, numerics, SilentNotices());
    };
    TNumerics numerics;
    auto expected = load();
    ShiftToChannel(*expected, 150, numerics, SilentNotices());
    RemoveChannels(*expected, 7, 0, numerics);
    RemoveChannels(*expected, 300, 1, numerics);
    auto otherOrder = load();
    RemoveChannels(*otherOrder, 300, 1, numerics);
    RemoveChannels(*otherOrder, 7, 0, numerics);
    ShiftToChannel(*otherOrder, 150, numerics, SilentNotices());
    // If both orders gave the same data, the comparison below would prove nothing about the order;
    // this stops the test should the fixture ever lose that property.
    ASSERT_NE(expected->FData, otherOrder->FData);

    const json& j = lines[0];
    EXPECT_EQ(j["shifted"], true);
    EXPECT_EQ(j["max_position"].get<double>(), expected->FMaxPosition);
    ASSERT_EQ(j["data"].size(), expected->FData.Length());
    for (std::size_t i = 0; i < expected->FData.Length(); ++i) {
        ASSERT_EQ(j["data"][i].get<double>(), expected->FData[i]) << i;
    }
    // Narrowing to 300 counts element 0, so 299 channels remain.
    EXPECT_EQ(j["channels"], 299);
}

TEST(BatchFailures, AFailingFileStopsTheRunWithNothingOnStdout) {
    TempDir dir;
    auto file = [&](const std::string& name, double centre) {
        const std::string path = dir.File(name);
        WriteBytes(path, TextSpectrum(PeakCounts(500, centre, 12, 8000, 30)));
        return path;
    };
    // The centres matter for the target 220 below: 250, 230 and 240 lie above it and can be
    // shifted, 210 lies below and cannot.
    const std::string a = file("a.txt", 250), b = file("b.txt", 230), c = file("c.txt", 210);
    const std::string d = file("d.txt", 240);
    const std::string titleOnly = dir.File("title.txt");
    WriteBytes(titleOnly, "just a title\r\n");
    const std::string missing = dir.File("missing.txt");
    const std::string fifo = dir.File("fifo.txt");
    // Opening a FIFO for reading waits for a writer, and there is none. A tool that opened it
    // before looking at its type would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // One command line with the exact stderr it must give, or, where the text is left empty, the
    // file that its single message must name.
    struct Case {
        std::vector<std::string> args;
        std::string expectedErr;  // empty: only the prefix of the one line is checked
        std::string file;
    };
    // Counts in the messages are those at the moment of the failure. With --shift-to 100 the
    // maximum moves from 250 to 100, which takes 150 channels off the 500, so --remove-leading 400
    // is told of 350.
    const std::vector<Case> cases = {
        // The third spectrum's maximum lies below the channel; the fourth is never looked at.
        {{"--info", "--shift-to", "220", a, b, c, d},
         Prefix(c) + msg::ShiftedRight + " (maximum at channel 210, target 220)\n", c},
        // Every file is read before any spectrum is processed: the read error comes first.
        {{"--info", "--shift-to", "220", c, titleOnly, a}, Prefix(titleOnly) + msg::NoNumbers + "\n",
         titleOnly},
        {{"--info", a, missing, b}, "", missing},
        {{"--remove-leading", "-1", a, b},
         Prefix(a) + msg::RangeCheck + " (--remove-leading -1: a negative count)\n", a},
        // Removing all 500 channels and element 0 is allowed; one more is not.
        {{"--remove-leading", "502", a}, Prefix(a) + msg::RangeCheck +
         " (--remove-leading 502: the spectrum has 500 channels)\n", a},
        {{"--shift-to", "100", "--remove-leading", "400", a}, Prefix(a) + msg::RangeCheck +
         " (--remove-leading 400: the spectrum has 350 channels)\n", a},
        // What is no regular file is refused before it is opened, as text or as binary.
        {{"--info", a, dir.Str()}, Prefix(dir.Str()) + "is a directory\n", dir.Str()},
        {{"--info", a, fifo}, Prefix(fifo) + "not a regular file (a FIFO)\n", fifo},
        {{"--binary", "--info", fifo, a}, Prefix(fifo) + "not a regular file (a FIFO)\n", fifo},
        {{"--info", "/dev/null"}, Prefix("/dev/null") + "not a regular file (a character device)\n",
         "/dev/null"},
        // Narrowed to a single channel, an unshifted spectrum has no maximum.
        {{"--narrow-to", "2", a}, Prefix(a) + msg::InvalidOperation + "\n", a},
    };
    for (const auto& cs : cases) {
        const std::string shown = ::testing::PrintToString(cs.args);
        const TBatchResult r = Batch(cs.args);
        EXPECT_EQ(r.FStatus, 1) << shown;
        EXPECT_EQ(r.FOut, "") << shown;
        if (!cs.expectedErr.empty()) {
            EXPECT_EQ(r.FErr, cs.expectedErr) << shown;
        } else {
            EXPECT_EQ(r.FErr.rfind(Prefix(cs.file), 0), 0u) << shown << r.FErr;
            // One newline means one message: neither the files that could be read nor those after
            // the failing one add a line.
            EXPECT_EQ(std::count(r.FErr.begin(), r.FErr.end(), '\n'), 1) << shown << r.FErr;
            // The prefix and the newline alone would not do; some reason has to stand between
            // them.
            EXPECT_GT(r.FErr.size(), Prefix(cs.file).size() + 1) << shown;
        }
    }
}

TEST(BatchNotices, BinaryReaderFailuresAreReportedThenTheEmptyDataFail) {
    TempDir dir;
    const std::string a = dir.File("a.bin"), b = dir.File("b.bin"), shortFile = dir.File("s.bin");
    WriteBytes(a, BinarySpectrum(PeakCounts(100, 50, 8, 900, 5)));
    WriteBytes(b, BinarySpectrum(PeakCounts(100, 60, 8, 900, 5)));
    // Eight bytes are fewer than the 16 leading ones of the first case, while the other two files
    // are long enough for them.
    WriteBytes(shortFile, std::string(8, '\0'));
    const std::string failed = msg::BinaryFailed;

    // A file shorter than the leading count, and negative counts, whose region lies outside
    // the file (the huge ones fail as fast, with nothing allocated): the message, with the
    // count at fault when it is negative, then no maximum on empty data.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--leading", "16", a, shortFile, b}, failed},
        {{"--leading", "-4", shortFile, a, b}, failed + " (leading byte count -4 is negative)"},
        {{"--trailing", "-8", shortFile, b}, failed + " (trailing byte count -8 is negative)"},
        {{"--leading", "-2147483648", shortFile, a}, failed + " (leading byte count -2147483648 is negative)"},
        {{"--trailing", "-2147483647", shortFile, a}, failed + " (trailing byte count -2147483647 is negative)"},
    };
    for (const auto& [args, notice] : cases) {
        std::vector<std::string> all = {"--binary", "--info"};
        all.insert(all.end(), args.begin(), args.end());
        const TBatchResult r = Batch(all);
        EXPECT_EQ(r.FStatus, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(r.FOut, "");
        // Two lines for one file: the notice does not end the run by itself, the missing maximum
        // does. In the cases where the short file comes first the others would meet the same
        // negative count, yet they add no line because the run has stopped.
        EXPECT_EQ(r.FErr, Prefix(shortFile) + notice + "\n" + Prefix(shortFile) + msg::InvalidOperation + "\n")
            << ::testing::PrintToString(args);
    }
}

TEST(BatchNotices, FarVertexNoticeDuringTheShift) {
    TempDir dir;
    std::vector<long> ramp(101);
    // Each count equals its channel number, so the spectrum is a straight line with its highest
    // count in the last channel, 100.
    for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<long>(k);
    const std::string flat = dir.File("flat.txt");
    const std::string peak = dir.File("peak.txt");
    WriteBytes(flat, TextSpectrum(ramp));
    WriteBytes(peak, TextSpectrum(PeakCounts(400, 200, 15, 10000, 50)));

    // The fixture: every window of a straight line is a line, whose vertex lies nowhere near.
    TNumerics numerics;
    RecordingNotices recorded;
    TSpectrum s(flat, TFileKind::Text, 0, 0, numerics, recorded);
    ShiftToChannel(s, 1, numerics, recorded);
    // Makes sure that the fixture sets off the notice, once, when the core is called directly.
    // Without this a changed fixture would look like a fault in the tool's output below.
    ASSERT_EQ(recorded.FLines, std::vector<std::string>{"flat: cc"});

    const TBatchResult r = Batch({"--shift-to", "1", "--info", peak, flat});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    // The checks speak too: the marked maximum, the lengths differ, and the far vertex took the
    // line below zero.
    EXPECT_EQ(r.FErr,
              "corvalen-batch: check: the maximum of 1 spectrum (flat) cannot be trusted (flat: the parabola "
              "of channel 1 has no vertex (-1)); try another fit width\n"
              "corvalen-batch: check: spectra of different lengths: 400 channels in 1 spectrum, 100 in 1 "
              "spectrum (flat)\n" +
                  Prefix(flat) + "cc\n" +
                  "corvalen-batch: check: counts below zero after the shift in 1 spectrum (flat): 1 channel, "
                  "lowest -1\n");
    // Checks and notices do not count as failures: status 0 and a line for both spectra.
    EXPECT_EQ(JsonLines(r.FOut).size(), 2u);
}

// Names that are no UTF-8 read apart from the UTF-8 names they would look like as Latin-1, in
// --info and in the record, and their bytes name the file that was read.
TEST(BatchInfo, NamesThatAreNoUtf8AreShownWithoutLoss) {
    TempDir dir;
    // The first name is the single byte E9, the second the bytes C3 A9, which is the same letter
    // in UTF-8. Converting the first from Latin-1 would make the two names equal.
    const std::string latin = dir.File("\xe9.txt"), utf8 = dir.File("\xc3\xa9.txt");
    WriteBytes(latin, TextSpectrum(PeakCounts(200, 90, 10, 3000, 10)));
    WriteBytes(utf8, TextSpectrum(PeakCounts(200, 110, 10, 3000, 10)));
    const std::string out = dir.File("out"), record = dir.File("record.json");
    const TBatchResult r = Batch({"--info", "--output", out, "--record", record, latin, utf8});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const auto lines = JsonLines(r.FOut);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "\\xE9");
    // Base64 of the one byte E9: its bits 111010 01, filled up with zeros, give 58 and 16, which
    // are 6 and Q, and two signs of padding follow.
    EXPECT_EQ(lines[0]["name_bytes"], "6Q==");
    EXPECT_EQ(lines[0]["file"], dir.Str() + "/\\xE9.txt");
    EXPECT_EQ(lines[1]["name"], "\xc3\xa9");
    // The members with bytes appear only where the shown text is not the name itself, so a reader
    // can take their absence to mean that the text is exact.
    EXPECT_FALSE(lines[1].contains("name_bytes") || lines[1].contains("file_bytes"));
    EXPECT_EQ(DecodeBase64(lines[0]["file_bytes"]), latin);
    const json doc = json::parse(ReadBytes(record));
    EXPECT_NE(doc["inputs"][0]["path"], doc["inputs"][1]["path"]);
    EXPECT_EQ(DecodeBase64(doc["inputs"][0]["path_bytes"]), latin);
    EXPECT_EQ(doc["inputs"][1]["path"], utf8);
    // The output name is built from the raw bytes of the input name and not from its escaped form.
    EXPECT_EQ(DecodeBase64(doc["outputs"][0]["path_bytes"]), out + "/\xe9_mod.txt");
    EXPECT_EQ(DecodeBase64(doc["outputs"][0]["input_bytes"]), latin);
    // Entry 0 is the program, so the first file, the sixth argument, is entry 6. A name that is no
    // UTF-8 is an object with its bytes, the next entry a plain string.
    EXPECT_EQ(DecodeBase64(doc["command_line"][6]["bytes"]), latin);
    EXPECT_EQ(doc["command_line"][7], utf8);
}

// --files-from adds the paths of a list after the FILE arguments: the run is the one with all of
// them as arguments.
TEST(BatchFileList, AListGivesTheRunOfThoseFilesAsArguments) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        // The names hold a space, so a list split at blanks instead of line ends would name files
        // that do not exist.
        files.push_back(dir.File("s " + std::to_string(i) + ".txt"));
        WriteBytes(files.back(), TextSpectrum(PeakCounts(200, 90 + 3 * i, 10, 3000, 10)));
    }
    const TBatchResult direct = Batch({"--info", files[0], files[1], files[2], files[3]});
    ASSERT_EQ(direct.FStatus, 0) << direct.FErr;
    // One list with the forms a line can take: ended by CR LF, empty, ended by LF, and the last
    // one without an end. The CR must not become part of the name and the empty line must not
    // count as a file.
    const std::string lines = dir.Write("list.txt", files[1] + "\r\n\n" + files[2] + "\n" + files[3]);
    const std::string nul = dir.Write("list0", files[1] + '\0' + files[2] + '\0' + files[3] + '\0');
    const std::string stdinList = files[1] + "\n" + files[2] + "\n" + files[3] + "\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"--info", "--files-from", lines, files[0]}, ""},
        {{"--info", files[0], "--files-from", nul, "--null"}, ""},
        {{"--info", "--files-from", "-", files[0]}, stdinList},
    };
    for (const auto& c : cases) {
        const TBatchResult r = Batch(c.args, c.input);
        EXPECT_EQ(r.FStatus, 0) << r.FErr;
        EXPECT_EQ(r.FOut, direct.FOut) << c.args[2];
    }
    // The list alone, when it names every file.
    WriteBytes(lines, files[0] + "\n" + files[1] + "\n" + files[2] + "\n" + files[3] + "\n");
    EXPECT_EQ(Batch({"--info", "--files-from", lines}).FOut, direct.FOut);

    const TBatchResult missing = Batch({"--info", "--files-from", dir.File("none.txt"), files[0]});
    // A list that cannot be found is a failed run with status 1, while a list that is read but
    // names nothing counts as wrong usage, status 2, like a command line without files.
    EXPECT_EQ(missing.FStatus, 1);
    EXPECT_EQ(missing.FErr, Prefix(dir.File("none.txt")) + "File not found\n");
    const std::string empty = dir.Write("empty.txt", "\n");
    const TBatchResult nothing = Batch({"--info", "--files-from", empty});
    EXPECT_EQ(nothing.FStatus, 2);
    EXPECT_EQ(nothing.FErr.rfind("corvalen-batch: --files-from: " + empty + " names no file\n", 0), 0u);
    EXPECT_EQ(Batch({"--info"}).FStatus, 2);                      // no FILE and no list
    EXPECT_EQ(Batch({"--info", "--null", files[0]}).FStatus, 2);  // --null without a list
}

}  // namespace
}  // namespace corvalen::testing

// corvalen-batch: the --record document read back against the files, and --jobs giving what one
// job gives.
#include <gtest/gtest.h>

#include <map>

#include "cli/BatchTestSupport.h"
#include "record/Sha256.h"
#include "core/CorvalenError.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "core/Version.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The other tests here compute their expected digests with Sha256Hex itself, so an error in it
// could show on both sides and go unnoticed. These fixed values, for empty input and for "abc",
// tie it to the standard.
TEST(BatchRecord, Sha256IsTheStandardDigest) {
    EXPECT_EQ(Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// One sums run over three text files is compared with its record in three ways: settings against
// the arguments, operations against the same core calls made here, and outputs against the bytes
// on disk. The first two names share the root abcde and fill a group of two; xyzab1 forms a group
// alone. The core calls must follow the order load, shift, remove, or the expected lengths would
// not be those of the run.
TEST(BatchRecord, TellsWhatWasDoneAndMatchesTheFiles) {
    TempDir dir;
    std::vector<std::string> files;
    const std::vector<std::pair<std::string, double>> peaks = {
        {"abcde1", 200.3}, {"abcde2", 201.1}, {"xyzab1", 199.6}};
    for (const auto& [name, centre] : peaks) {
        files.push_back(dir.File(name + ".txt"));
        WriteBytes(files.back(), TextSpectrum(PeakCounts(400, centre, 15, 9000, 40), "t " + name));
    }
    const std::string out = dir.File("out");
    fs::create_directories(out);
    // This file takes the name of the second group's sum before the run, so --overwrite no has
    // something to skip.
    WriteBytes(out + "/xyzab_1_sum.txt", "kept");
    const std::string record = dir.File("record.json");
    std::vector<std::string> args = {"--shift-to",  "180",      "--remove-leading", "3",
                                     "--resize",    "yes",      "--output",         out,
                                     "--sums",      "--recognize-names",            "--group-size",
                                     "2",           "--key-init", "0.5",            "--record",
                                     record,        "--overwrite", "no"};
    args.insert(args.end(), files.begin(), files.end());
    const TBatchResult r = Batch(args);
    ASSERT_EQ(r.FStatus, 0) << r.FErr;

    const json doc = json::parse(ReadBytes(record));
    EXPECT_EQ(doc["program"], "corvalen-batch");
    EXPECT_EQ(doc["version"], Version);
    // The start time changes with each run, so only the length of its text is checked.
    EXPECT_EQ(doc["started"].get<std::string>().size(), 20u);
    std::vector<std::string> commandLine = {"corvalen-batch"};
    commandLine.insert(commandLine.end(), args.begin(), args.end());
    EXPECT_EQ(doc["command_line"], json(commandLine));
    EXPECT_EQ(doc["exit_status"], 0);
    EXPECT_TRUE(doc["error"].is_null());
    const json& settings = doc["settings"];
    EXPECT_EQ(settings["shift_to"], 180);
    EXPECT_EQ(settings["mode"], "sums");
    // The type counts as well as the value: key_init is recorded as the text that was given, while
    // shift_to above is a number. A JSON number never equals a JSON string.
    EXPECT_EQ(settings["key_init"], "0.5");
    // No argument sets this format, so the record must also hold settings that were left at their
    // defaults.
    EXPECT_EQ(settings["sum_file_name_format"], "[R]_[C]_sum.txt");
    EXPECT_EQ(settings["resize"], "yes");
    EXPECT_EQ(settings["overwrite"], "no");

    // Inputs: bytes, loading, and every operation in order, as the core does them.
    ASSERT_EQ(doc["inputs"].size(), files.size());
    TNumerics numerics;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const json& input = doc["inputs"][i];
        EXPECT_EQ(input["path"], files[i]);
        EXPECT_EQ(input["sha256"], Sha256Hex(ReadBytes(files[i])));
        EXPECT_EQ(input["kind"], "text");
        TSpectrum s(files[i], TFileKind::Text, 0, 0, numerics, SilentNotices());
        EXPECT_EQ(input["loaded"]["channels"], 400);
        EXPECT_EQ(input["loaded"]["max_position"].get<double>(), s.FMaxPosition);
        // This changes s in place, and the removal below works on the shifted data. The returned
        // result gives the channel and the offset that the record must repeat exactly.
        const TShiftResult shift = ShiftToChannel(s, 180, numerics, SilentNotices());
        RemoveChannels(s, 3, 0, numerics);
        lengths.push_back(s.FData.Length());
        const json& ops = input["operations"];
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(ops[0]["operation"], "shift");
        EXPECT_EQ(ops[0]["chosen_channel"], shift.FChosenChannel);
        EXPECT_EQ(ops[0]["offset"].get<double>(), shift.FOffset);
        EXPECT_EQ(ops[0]["far_vertex"], false);
        // A shift to the left drops as many channels as it moves. If channel 200 is chosen, the
        // move to 180 takes 20, and 400 - 20 leaves 380.
        EXPECT_EQ(ops[0]["channels"], 400 - (shift.FChosenChannel - 180));
        EXPECT_EQ(ops[1]["operation"], "remove_channels");
        EXPECT_EQ(ops[1]["mode"], 0);
        EXPECT_EQ(ops[1]["count"], 3);
        // FData.Length() is one more than the channel count in the record, hence the subtraction.
        EXPECT_EQ(ops[1]["channels"], s.FData.Length() - 1);
    }
    // The shortest length is kept; the others get a resize step.
    const std::size_t shortest = *std::min_element(lengths.begin(), lengths.end());
    // A larger chosen channel loses more channels in the shift, so the lengths can differ before
    // the resize. Files already at the shortest length keep two operations and the others have
    // three. The count is asserted before ops[2] is read.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const json& ops = doc["inputs"][i]["operations"];
        ASSERT_EQ(ops.size(), lengths[i] == shortest ? 2u : 3u) << i;
        if (ops.size() == 3) {
            EXPECT_EQ(ops[2]["operation"], "resize");
            // This value is in the units of FData.Length(), not in those of the "channels" fields
            // above, so nothing is subtracted.
            EXPECT_EQ(ops[2]["length"], shortest);
        }
    }

    // Outputs: the files as they are on disk, the kept one skipped.
    const json& outputs = doc["outputs"];
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0]["name"], "abcde_1_sum.txt");
    EXPECT_EQ(outputs[0]["status"], "written");
    EXPECT_EQ(outputs[0]["index"], 1);
    EXPECT_EQ(outputs[0]["key_value"].get<double>(), 1.5);
    EXPECT_EQ(outputs[0]["group_key"], "abcde");
    EXPECT_EQ(outputs[0]["inputs"], json({files[0], files[1]}));
    const std::string written = ReadBytes(outputs[0]["path"].get<std::string>());
    // The digest is taken from the file at the recorded path, so a wrong path, wrong bytes or a
    // record made from other data would fail here.
    EXPECT_EQ(outputs[0]["sha256"], Sha256Hex(written));
    EXPECT_EQ(outputs[0]["bytes"], written.size());
    EXPECT_EQ(outputs[1]["name"], "xyzab_1_sum.txt");
    EXPECT_EQ(outputs[1]["status"], "skipped");
    // --overwrite no decided without asking anyone.
    EXPECT_EQ(outputs[1]["asked"], false);
    EXPECT_EQ(outputs[1]["answer_state"], "No");
    EXPECT_TRUE(outputs[1]["sha256"].is_null());
    EXPECT_EQ(outputs[1]["inputs"], json({files[2]}));
    // A braced list whose elements are all pairs starting with a string becomes a JSON object; the
    // lists of file names above become arrays.
    EXPECT_EQ(doc["summary"], json({{"written", 1}, {"skipped", 1}, {"failed", 0}}));
}

// What --overwrite left unsaid is told as what happens: without a terminal, an error; the date
// and time of the tokens as the window records them.
TEST(BatchRecord, OverwriteNotGivenAndTheDateFormats) {
    TempDir dir;
    const std::string file = dir.File("a.txt");
    WriteBytes(file, TextSpectrum(PeakCounts(300, 150, 15, 9000, 40), "t"));
    const std::string record = dir.File("record.json");
    const TBatchResult r = Batch({"--output", dir.File("out"), "--record", record, file});
    ASSERT_EQ(r.FStatus, 0) << r.FErr;
    const json settings = json::parse(ReadBytes(record))["settings"];
    EXPECT_EQ(settings["overwrite"], "error");
    // For strftime, %x and %X mean the date and time forms of the current locale. Their result
    // depends on time_locale, which differs between machines and is therefore only required not to
    // be empty.
    EXPECT_EQ(settings["date_format"], "%x");
    EXPECT_EQ(settings["time_format"], "%X");
    EXPECT_FALSE(settings["time_locale"].get<std::string>().empty());
}

TEST(BatchRecord, WrittenAlsoAfterAFailure) {
    TempDir dir;
    auto file = [&](const std::string& name, double centre) {
        const std::string path = dir.File(name);
        WriteBytes(path, TextSpectrum(PeakCounts(500, centre, 12, 8000, 30)));
        return path;
    };
    // Only b has its maximum below the target of 220, so only b would have to move right. It
    // stands between two files that can be shifted, which shows both what came before the failure
    // and what was left undone.
    const std::string a = file("a.txt", 250), b = file("b.txt", 210), c = file("c.txt", 240);
    const std::string bad = dir.File("bad.txt");
    WriteBytes(bad, "no numbers here\r\n");
    const std::string record = dir.File("r.json");

    // The shift fails at b: every file was read, b's shift carries the error, c was not processed.
    const TBatchResult shift = Batch({"--shift-to", "220", "--record", record, a, b, c});
    ASSERT_EQ(shift.FStatus, 1);
    json doc = json::parse(ReadBytes(record));
    EXPECT_EQ(doc["exit_status"], 1);
    EXPECT_EQ(doc["error"], json({{"file", b}, {"message", msg::ShiftedRight}}));
    ASSERT_EQ(doc["inputs"].size(), 3u);
    // The three inputs have three different states: a holds its finished shift, b a shift with an
    // error, and c an empty array rather than a missing or null entry.
    EXPECT_EQ(doc["inputs"][0]["operations"].size(), 1u);
    EXPECT_EQ(doc["inputs"][1]["operations"][0]["error"], msg::ShiftedRight);
    EXPECT_EQ(doc["inputs"][2]["operations"], json::array());

    // Reading fails at the second file: the record ends with it.
    const TBatchResult read = Batch({"--info", "--record", record, a, bad, c});
    ASSERT_EQ(read.FStatus, 1);
    doc = json::parse(ReadBytes(record));
    ASSERT_EQ(doc["inputs"].size(), 2u);
    EXPECT_EQ(doc["inputs"][1]["error"], msg::NoNumbers);
    // A file that cannot be read as a spectrum still has its digest recorded, since the digest
    // needs only the bytes.
    EXPECT_EQ(doc["inputs"][1]["sha256"], Sha256Hex(ReadBytes(bad)));
    EXPECT_EQ(doc["error"]["file"], bad);
}

// Everything a run shows and writes, apart from the record's times and its own --jobs.
struct TRunResult {
    TBatchResult FBatch;
    // Keys are "out/" plus the file name for outputs, and "maxima" for the maxima file, so two
    // runs compare equal although their folders differ.
    std::map<std::string, std::string> FFiles;
    json FRecord;
};

// Runs args with the given number of jobs in a folder of its own, jobs1 or jobs8 for example, and
// returns the result with everything removed that may differ between such runs. Arguments that are
// exactly OUT or MAXIMA become paths in that folder; args is a copy, so the caller's placeholders
// stay for the next run.
TRunResult RunWithJobs(const TempDir& dir, std::vector<std::string> args, const std::string& jobs) {
    const fs::path work = dir.Path() / ("jobs" + jobs);
    // The same job count is used for several cases. Outputs left from an earlier one would be
    // counted as this run's, and would also stop it, as no --overwrite is given.
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string record = (work / "record.json").string();
    for (auto& a : args) {
        if (a == "OUT") a = (work / "out").string();
        if (a == "MAXIMA") a = (work / "maxima.txt").string();
    }
    args.insert(args.begin(), {"--jobs", jobs, "--record", record});
    TRunResult r;
    r.FBatch = Batch(args);
    r.FRecord = json::parse(ReadBytes(record));
    // The command line goes too, because it holds the job count and the paths of the work folder.
    for (const char* key : {"started", "finished", "command_line"}) r.FRecord.erase(key);
    r.FRecord["settings"].erase("jobs");
    for (const auto& [name, bytes] : DirectoryFiles(work / "out")) r.FFiles["out/" + name] = bytes;
    if (fs::exists(work / "maxima.txt")) r.FFiles["maxima"] = ReadBytes((work / "maxima.txt").string());
    // Paths under the work directory differ only in its name.
    std::string text = r.FRecord.dump();
    // The search starts from the beginning each time and ends because "WORK" does not contain the
    // path it replaces.
    for (std::size_t p; (p = text.find(work.string())) != std::string::npos;) {
        text.replace(p, work.string().size(), "WORK");
    }
    r.FRecord = json::parse(text);
    return r;
}

// Each case runs with one job as the reference, then with 3 and 8, and must agree in status, both
// output streams, files and record. The streams are compared without any path replacement; the
// inputs lie outside the jobs folders, so their names are the same in every run.
TEST(BatchJobs, SameBytesMessagesAndStatusAsOneJob) {
    TempDir dir;
    std::vector<std::string> text, binary;
    for (int i = 0; i < 24; ++i) {
        // For i = 17 the centre is 211.1 and for i = 18 it is 209.4, so text[18] is the first
        // whose maximum lies left of channel 210.
        const double centre = 240.0 - 1.7 * i;  // maxima fall below 210 from the 19th on
        text.push_back(dir.File("s" + std::to_string(100 + i) + ".txt"));
        WriteBytes(text.back(), TextSpectrum(PeakCounts(500 + (i % 3), centre, 14, 9000, 35),
                                             "sample " + std::to_string(i)));
        binary.push_back(dir.File("b" + std::to_string(100 + i) + ".bin"));
        WriteBytes(binary.back(),
                   i == 9 ? std::string(6, '\0')  // shorter than the leading count
                          : BinarySpectrum(PeakCounts(700, 300 + i, 20, 5000, 10), 8));
    }
    const std::string bad = dir.File("bad.txt");
    WriteBytes(bad, "title only\r\n");

    auto with = [](std::vector<std::string> options, const std::vector<std::string>& files) {
        options.insert(options.end(), files.begin(), files.end());
        return options;
    };
    std::vector<std::string> lateBad = text;
    // The unreadable file goes to index 20, after text[18], whose shift to 210 would fail. The
    // case thus holds a processing error early in the list and a reading error later.
    lateBad.insert(lateBad.begin() + 20, bad);
    // Straight lines, whose vertices lie far from every channel: a "cc" notice each.
    std::vector<std::string> withRamps;
    // Each ramp is followed by an ordinary spectrum, so the files that give notices are spread
    // through the list and notices printed as jobs finish could come out of order.
    for (int i = 0; i < 9; ++i) {
        std::vector<long> ramp(static_cast<std::size_t>(101 + i));
        for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<long>(k * (i + 1));
        withRamps.push_back(dir.File("ramp" + std::to_string(i) + ".txt"));
        WriteBytes(withRamps.back(), TextSpectrum(ramp));
        withRamps.push_back(text[static_cast<std::size_t>(i)]);
    }

    // The checks after the loop pick cases by index, 2 to 5, so a new case belongs at the end.
    const std::vector<std::vector<std::string>> cases = {
        with({"--info", "--data", "--suggest", "--shift-to", "150", "--narrow-to", "400",
              "--maxima", "MAXIMA", "--output", "OUT", "--sums", "--recognize-names",
              "--root-length", "2", "--group-size", "3"},
             text),
        with({"--info", "--shift-to", "130", "--resize", "no", "--output", "OUT"}, text),
        // Processing fails at the 19th spectrum; reading of every file comes first.
        with({"--info", "--shift-to", "210", "--output", "OUT"}, text),
        // Reading fails late, after many spectra that would have been processed.
        with({"--info", "--shift-to", "210"}, lateBad),
        // Notices of the shift, in file order.
        with({"--info", "--suggest", "--shift-to", "1"}, withRamps),
        with({"--binary", "--leading", "8", "--info"}, binary),
    };
    for (const auto& args : cases) {
        const std::string shown = ::testing::PrintToString(args);
        const TRunResult one = RunWithJobs(dir, args, "1");
        for (const char* jobs : {"3", "8"}) {
            const TRunResult many = RunWithJobs(dir, args, jobs);
            EXPECT_EQ(many.FBatch.FStatus, one.FBatch.FStatus) << jobs << shown;
            EXPECT_EQ(many.FBatch.FOut, one.FBatch.FOut) << jobs << shown;
            EXPECT_EQ(many.FBatch.FErr, one.FBatch.FErr) << jobs << shown;
            EXPECT_EQ(many.FFiles, one.FFiles) << jobs << shown;
            EXPECT_EQ(many.FRecord, one.FRecord) << jobs << shown;
        }
    }
    // The cases show what they are meant to.
    EXPECT_EQ(RunWithJobs(dir, cases[2], "1").FBatch.FErr,
              "corvalen-batch: check: spectra of different lengths: 500 channels in 16 spectra, 502 in 8 "
              "spectra (s102, s105, s108 and 5 more)\ncorvalen-batch: " +
                  text[18] + ": " + msg::ShiftedRight + " (maximum at channel 209, target 210)\n");
    // Only the reading error appears, although text[18] comes earlier in the list: all files are
    // read before any is processed.
    EXPECT_EQ(RunWithJobs(dir, cases[3], "1").FBatch.FErr,
              "corvalen-batch: " + bad + ": " + msg::NoNumbers + "\n");
    const TRunResult notices = RunWithJobs(dir, cases[4], "1");
    EXPECT_EQ(notices.FBatch.FStatus, 0);
    // Besides the nine notices the checks tell of the lengths and the counts the shift took below zero.
    const std::string noticeLines = WithoutCheckLines(notices.FBatch.FErr);
    EXPECT_EQ(std::count(noticeLines.begin(), noticeLines.end(), '\n'), 9);
    const TRunResult noData = RunWithJobs(dir, cases[5], "1");
    EXPECT_EQ(noData.FBatch.FErr, "corvalen-batch: " + binary[9] + ": " + msg::BinaryFailed +
                                      "\ncorvalen-batch: " + binary[9] + ": " +
                                      msg::InvalidOperation + "\n");
}

// Zero, a negative number, a word and 1025 give status 2, the status of usage errors, as opposed
// to 1 for a run that fails. Since 64 is accepted, the upper limit lies somewhere from 64 to 1024.
TEST(BatchJobs, JobsIsAUsageErrorOutsideItsRange) {
    TempDir dir;
    const std::string f = dir.File("a.txt");
    WriteBytes(f, TextSpectrum(PeakCounts(200, 100, 10, 1000, 10)));
    for (const char* jobs : {"0", "-2", "two", "1025"}) {
        EXPECT_EQ(Batch({"--jobs", jobs, f}).FStatus, 2) << jobs;
    }
    EXPECT_EQ(Batch({"--jobs", "64", f}).FStatus, 0);
}

}  // namespace
}  // namespace corvalen::testing

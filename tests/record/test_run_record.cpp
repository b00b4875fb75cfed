// The run record: the document's layout from the events fed to it, and the window record's
// file names, which never replace an earlier record.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "output/OutputDir.h"
#include "output/SaveRun.h"
#include "record/RunRecord.h"

namespace corvalen::testing {
namespace {

// Gives the member names in the order the object holds them, so that a test can check the layout
// and not just which members exist.
std::vector<std::string> Keys(const TJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(RunRecord, KeepsTheOrderOfARunWhateverTheOrderOfEvents) {
    const auto t = std::chrono::system_clock::from_time_t(1700000000);
    TRunRecord record("corvalen", t);
    record.Set("settings", TJson{{"a", 1}});
    // The returned index ties the later events to their input. With no hash given, the sha256
    // member is still expected in the record.
    const std::size_t bad = record.AddInput("bad.dat", std::nullopt, {});
    const std::size_t good = record.AddInput("g\xe9.bin", "ab", {true, 4, 8});
    // The notice arrives before the error, and further down the operation before the load, yet the
    // record puts "error" ahead of "notices" and "loaded" ahead of "operations".
    record.Notice(bad, "first");
    record.InputFailed(bad, "File not found");
    record.Operation(good, TJson{{"operation", "shift"}});
    record.InputLoaded(good, "g1", TJson{{"channels", 10}});
    // InputFields gives access to the input's own object; a member added through it comes after
    // the fixed ones.
    record.InputFields(good)["checks"] = TJson::array({"x"});
    // Set after the inputs were added, but expected between "inputs" and "outputs".
    record.Set("operations", TJson::array());
    TFileEvent written;
    written.FStatus = TFileStatus::Written;
    written.FFileName = "g1.txt";
    written.FPath = "out/g1.txt";
    // The index picks the input from the list of names passed to Output, counted from 0, so 1
    // means "g.bin".
    written.FIndex = 1;
    written.FBytes = 3;
    TFileEvent skipped = written;
    skipped.FStatus = TFileStatus::Skipped;
    record.Output(written, "cd", false, {"bad.dat", "g.bin"});
    record.Output(skipped, "", false, {"bad.dat", "g.bin"});
    record.Finish(t + std::chrono::seconds(61), std::nullopt, std::nullopt);

    // The written text is parsed again, so the checks see what a reader of the file would see.
    const TJson doc = TJson::parse(record.Text());
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"program", "version", "started", "finished",
                                                   "settings", "inputs", "operations", "outputs",
                                                   "summary", "error"}));
    EXPECT_EQ(doc["started"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(doc["finished"], "2023-11-14T22:14:21Z");
    // A failed input has no "name", "loaded" or "operations", and a valid UTF-8 path has no
    // "path_bytes".
    EXPECT_EQ(Keys(doc["inputs"][0]),
              (std::vector<std::string>{"path", "sha256", "kind", "leading_bytes",
                                        "trailing_bytes", "error", "notices"}));
    EXPECT_EQ(Keys(doc["inputs"][1]),
              (std::vector<std::string>{"path", "path_bytes", "sha256", "kind", "leading_bytes",
                                        "trailing_bytes", "name", "loaded", "operations",
                                        "notices", "checks"}));
    EXPECT_EQ(doc["inputs"][1]["path"], "g\\xE9.bin");  // not UTF-8: escaped, and its bytes
    EXPECT_EQ(doc["inputs"][1]["path_bytes"], "Z+kuYmlu");
    EXPECT_EQ(doc["inputs"][1]["leading_bytes"], 4);
    EXPECT_EQ(doc["outputs"][0]["sha256"], "cd");
    // The empty hash passed for the skipped file becomes null, not an empty string.
    EXPECT_TRUE(doc["outputs"][1]["sha256"].is_null());
    EXPECT_EQ(doc["outputs"][1]["input"], "g.bin");
    // A status that did not occur is still listed, with the count 0.
    EXPECT_EQ(doc["summary"], TJson({{"written", 1}, {"skipped", 1}, {"failed", 0}}));
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_EQ(record.Text().back(), '\n');
}

// Names that are not UTF-8 are escaped and carry their bytes; two different names never give
// the same text and bytes, and the bytes decode to the name.
TEST(RunRecord, NamesAreKeptWithoutLoss) {
    struct Case {
        std::string bytes;
        std::string text;  // as the record shows it
        bool escaped;
    };
    const std::vector<Case> cases = {
        {"in/\xc3\xa9.dat", "in/\xc3\xa9.dat", false},     // valid UTF-8 as it is
        {"in/\xe9.dat", "in/\\xE9.dat", true},             // Latin-1 byte
        {"in/\\xE9.dat", "in/\\xE9.dat", false},           // a valid name reading the same
        {"a\\b\xff", "a\\\\b\\xFF", true},                 // backslashes doubled when escaped
        {"a\\\\b\xff", "a\\\\\\\\b\\xFF", true},
        {"x\xc3", "x\\xC3", true},                        // cut character
        {"\xc0\xaf", "\\xC0\\xAF", true},                 // overlong form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80", true},        // surrogate
        {"\xc3\xa9\xe9", "\xc3\xa9\\xE9", true},            // valid characters stay within
        {"", "", false},
    };
    // Pairs of shown text and bytes seen so far. The Latin-1 name and the valid name spelled with
    // a backslash show the same text, "in/\xE9.dat", and differ only in that the first carries
    // bytes.
    std::set<std::pair<std::string, std::string>> seen;
    for (const Case& c : cases) {
        TJson object = TJson::object();
        SetName(object, "path", c.bytes);
        EXPECT_EQ(object["path"], c.text) << c.text;
        EXPECT_EQ(object.contains("path_bytes"), c.escaped) << c.text;
        const std::string bytes = c.escaped ? object["path_bytes"].get<std::string>() : "";
        if (c.escaped) {
            EXPECT_EQ(DecodeBase64(bytes), c.bytes) << c.text;
        }
        EXPECT_TRUE(seen.insert({c.text, bytes}).second) << c.text;
        // As a list element a name is a plain string when it is valid UTF-8, and otherwise an
        // object holding text and bytes.
        const TJson element = c.escaped ? TJson{{"text", c.text}, {"bytes", bytes}} : TJson(c.text);
        EXPECT_EQ(NameElement(c.bytes), element) << c.text;
        // A JSON line member reads back the same.
        const TJson member = TJson::parse("{" + NameMember("path", c.bytes).substr(1) + "}");
        // Comparing whole objects also checks that "path_bytes" is there just when the name was
        // escaped.
        EXPECT_EQ(member, object) << c.text;
    }
    // One, two and three bytes cover the three padding cases: two signs, one and none.
    EXPECT_EQ(NameBytes("a"), "YQ==");
    EXPECT_EQ(NameBytes("ab"), "YWI=");
    EXPECT_EQ(NameBytes("abc"), "YWJj");
    // The length 4 is given because the leading zero byte would otherwise end the string at once.
    // The bytes are chosen so that both "/" and "+" appear.
    EXPECT_EQ(NameBytes(std::string("\0\xff\xfe\x01", 4)), "AP/+AQ==");
}

TEST(RunRecord, ANewRecordFileNeverReplacesOneFromTheSameSecond) {
    TempDir dir;
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 22;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    // Attempt 0 has no suffix and attempt 1 gets "-2", so the suffix is the attempt plus one.
    EXPECT_EQ(RecordFileName(local, 0), "corvalen-record-20261222-070509.json");
    EXPECT_EQ(RecordFileName(local, 1), "corvalen-record-20261222-070509-2.json");
    // Takes the plain name in advance, so the two saves below have to move on to -2 and -3.
    dir.Write("corvalen-record-20261222-070509.json", "earlier");
    const std::string second = WriteNewRecordFile(dir.Str(), local, "{}\n");
    const std::string third = WriteNewRecordFile(dir.Str(), local, "{ }\n");
    EXPECT_EQ(second, dir.File("corvalen-record-20261222-070509-2.json"));
    EXPECT_EQ(third, dir.File("corvalen-record-20261222-070509-3.json"));
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(dir.File("corvalen-record-20261222-070509.json")), "earlier");
    EXPECT_EQ(read(second), "{}\n");
    EXPECT_EQ(read(third), "{ }\n");
    // Nothing else is left behind.
    EXPECT_EQ(dir.Names().size(), 3u);
    // A missing folder is an error; it is neither created nor treated like a name already taken.
    EXPECT_THROW(WriteNewRecordFile(dir.File("missing"), local, "{}"), CorvalenError);
}

// Saves of the window's record ended by signals at varying moments leave no temporary behind
// once the next save into the folder has run.
TEST(RunRecord, ARecordSaveEndedBySignalsLeavesNoTemporaryAfterTheNextSave) {
    TempDir dir;
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mday = 1;
    // 4 MiB make a save last long enough for a signal to arrive in the middle of it.
    const std::string text(4 << 20, ' ');
    for (int trial = 0; trial < 10; ++trial) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set up in the child only, so the test process keeps its own signal handling.
            RemoveTemporariesOnSignals();
            try {
                // Time and folder stay the same, so each round has to find the next free number.
                // The loop ends only by a signal or an exception; _exit then keeps the child from
                // running the parent's cleanup, such as that of the temporary folder.
                for (;;) (void)WriteNewRecordFile(dir.Str(), local, text);
            } catch (const std::exception&) {
                ::_exit(3);
            }
        }
        // The waits run from 3 to 66 ms, so the signals hit different stages of a save. Even
        // trials send SIGTERM, which a handler can catch; odd ones send SIGKILL, which cannot be
        // caught, so what it leaves can only go with a later save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * trial));
        ::kill(child, trial % 2 == 0 ? SIGTERM : SIGKILL);
        int status = 0;
        // Waiting here makes sure the child is gone before the next trial or the final save
        // touches the folder.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit code 3 means a save threw before the signal came, which would make the trial
        // meaningless.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << trial;
    }
    class TNoQuestion final : public TOverwriteQuestion {
        OverwriteAnswer AskReplace(const std::string&) override { return OverwriteAnswer::No; }
    } question;
    TSpectrum spectrum;
    spectrum.FName = "a";
    spectrum.FNewFileName = "a.txt";
    spectrum.FData.SetLength(3);
    TSpectrum* list[] = {&spectrum};
    TSaveReport report;
    TOutputSettings settings;
    settings.FSync = false;
    // An ordinary save of spectra, not another record, has to clear the leftovers of the killed
    // children.
    SaveSpectraFiles(list, TSaveMode::Spectra, dir.Str(), settings, question, report);
    for (const std::string& name : dir.Names()) {
        // The compared lengths are those of the prefixes, 10 and 16 characters. The leading dot
        // tells a temporary from a finished record, and finished records may stay.
        EXPECT_NE(name.substr(0, 10), ".corvalen-") << name;
        EXPECT_TRUE(name == "a.txt" || name.substr(0, 16) == "corvalen-record-") << name;
    }
}

}  // namespace
}  // namespace corvalen::testing

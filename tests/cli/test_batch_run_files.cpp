// corvalen-batch: the record and the maxima file are files of the run's plan: never an input or an
// output of the run, and an existing one meets the outputs' overwrite rule; a new output folder
// appears whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/BatchTestSupport.h"

namespace corvalen::testing {
namespace {

namespace fs = std::filesystem;

TEST(BatchRunFiles, NeitherTheRecordNorTheMaximaFileTakesThePlaceOfAFileOfTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // IN/ and OUT/ and DIR/ stand for the folders
        const char* message;            // the start of the message after "FILE: "
        const char* file;               // the FILE of the message
        bool recordWritten;
    };
    const std::vector<Case> cases = {
        {"record is an input", {"--record", "IN/run-a.txt"},
         "--record and the input file IN/run-a.txt are the same file", "IN/run-a.txt", false},
        {"record is an input by another way", {"--record", "IN/../in/./run-b.txt"},
         "--record and the input file IN/run-b.txt are the same file", "IN/../in/./run-b.txt",
         false},
        {"maxima is an input", {"--maxima", "IN/run-b.txt", "--record", "DIR/r.json", "--output", "OUT"},
         "--maxima and the input file IN/run-b.txt are the same file", "IN/run-b.txt", true},
        {"maxima and record are one file", {"--maxima", "DIR/m.txt", "--record", "DIR/m.txt"},
         "--maxima and --record name the same file", "DIR/m.txt", false},
        {"record is an output", {"--output", "OUT", "--record", "OUT/run-a_mod.txt"},
         "--record and the output file OUT/run-a_mod.txt are the same file", "OUT/run-a_mod.txt",
         false},
        {"both are outputs",
         {"--overwrite", "no", "--output", "OUT", "--maxima", "OUT/run-a_mod.txt", "--record",
          "OUT/run-b_mod.txt"},
         "--maxima and the output file OUT/run-a_mod.txt are the same file", "OUT/run-a_mod.txt",
         false},
        {"a sum's output", {"--output", "OUT", "--sums", "--maxima", "OUT/run-a_sum.txt"},
         "--maxima and the output file OUT/run-a_sum.txt are the same file", "OUT/run-a_sum.txt",
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string in = dir.File("in"), out = dir.File("out");
        fs::create_directory(in);
        std::map<std::string, std::string> inputs;
        for (const char* name : {"run-a", "run-b"}) {
            inputs[name + std::string(".txt")] =
                TextSpectrum(PeakCounts(300, 150, 12, 5000, 20), std::string("title ") + name);
            WriteBytes(in + "/" + name + ".txt", inputs[name + std::string(".txt")]);
        }
        // A leading IN, OUT or DIR (alone or before "/") stands for its folder.
        const auto expand = [&](std::string text) {
            for (const auto& [token, path] : {std::pair<std::string, std::string>{"IN", in},
                                              {"OUT", out}, {"DIR", dir.Str()}}) {
                if (text == token || text.rfind(token + "/", 0) == 0)
                    return path + text.substr(token.size());
                if (const std::size_t at = text.find(" " + token + "/"); at != std::string::npos)
                    text.replace(at + 1, token.size(), path);
            }
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        args.push_back(in + "/run-a.txt");
        args.push_back(in + "/run-b.txt");
        const TBatchResult r = Batch(args);
        EXPECT_EQ(r.FStatus, 1) << c.name << "\n" << r.FErr;
        const std::string prefix = "corvalen-batch: " + expand(c.file) + ": " + expand(c.message) +
                                   "; nothing is written\n";
        EXPECT_EQ(r.FErr, prefix) << c.name;
        // Nothing is written: the inputs are whole, there is no output and no maxima file.
        EXPECT_EQ(DirectoryFiles(in), inputs) << c.name;
        EXPECT_TRUE(DirectoryFiles(out).empty()) << c.name;
        EXPECT_FALSE(fs::exists(dir.File("m.txt"))) << c.name;
        EXPECT_EQ(fs::exists(dir.File("r.json")), c.recordWritten) << c.name;
    }
}

// An existing record or maxima file is treated as an existing output: an error without a
// terminal and without --overwrite, kept with no, replaced with yes. Without --output there is
// no --overwrite and both are replaced, as they always were.
TEST(BatchRunFiles, AnExistingRecordOrMaximaFileMeetsTheOverwriteRuleOfTheOutputs) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* existing;   // "record", "maxima" or "output"
        int status;
        const char* err;        // the expected stderr, FILE standing for the existing file
        bool replaced;          // the existing file now holds the run's bytes
        bool outputs;           // the output files are written
    };
    const std::string done = "corvalen-batch: 1 written, 0 skipped, 0 failed\n";
    const std::string refused = "corvalen-batch: FILE exists; pass --overwrite yes or --overwrite no\n";
    const std::vector<Case> cases = {
        {"record, no answer", {"--output", "OUT"}, "record", 1, refused.c_str(), false, false},
        {"maxima, no answer", {"--output", "OUT"}, "maxima", 1, refused.c_str(), false, false},
        {"an output, no answer, maxima first", {"--output", "OUT"}, "output", 1, refused.c_str(),
         false, false},
        {"record, no", {"--output", "OUT", "--overwrite", "no"}, "record", 0,
         "corvalen-batch: 1 written, 0 skipped, 0 failed\n"
         "corvalen-batch: FILE exists; the record was not written\n",
         false, true},
        {"maxima, no", {"--output", "OUT", "--overwrite", "no"}, "maxima", 0,
         "corvalen-batch: FILE exists; the maxima file was not written\n"
         "corvalen-batch: 1 written, 0 skipped, 0 failed\n",
         false, true},
        {"record, yes", {"--output", "OUT", "--overwrite", "yes"}, "record", 0, done.c_str(), true, true},
        {"maxima, yes", {"--output", "OUT", "--overwrite", "yes"}, "maxima", 0, done.c_str(), true, true},
        {"record, ask: yes", {"--output", "OUT", "--overwrite", "ask"}, "record", 0, nullptr, true, true},
        {"record without outputs", {}, "record", 0, "", true, false},
        {"maxima without outputs", {}, "maxima", 0, "", true, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string input = dir.File("run-a.txt"), out = dir.File("out");
        WriteBytes(input, TextSpectrum(PeakCounts(300, 150, 12, 5000, 20), "title"));
        const std::string record = dir.File("r.json"), maxima = dir.File("m.txt");
        const std::string existing = std::string(c.existing) == "record"   ? record
                                     : std::string(c.existing) == "maxima" ? maxima
                                                                           : out + "/run-a_mod.txt";
        fs::create_directory(out);
        WriteBytes(existing, "earlier");
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "OUT" ? out : a);
        args.insert(args.end(), {"--maxima", maxima, "--record", record, input});
        const TBatchResult r = Batch(args, "y\n");
        EXPECT_EQ(r.FStatus, c.status) << c.name << "\n" << r.FErr;
        if (c.err) {
            std::string err = c.err;
            if (const std::size_t at = err.find("FILE"); at != std::string::npos)
                err.replace(at, 4, existing);
            EXPECT_EQ(r.FErr, err) << c.name;
        }
        EXPECT_EQ(ReadBytes(existing) != "earlier", c.replaced) << c.name;
        EXPECT_EQ(fs::exists(out + "/run-a_mod.txt") && existing != out + "/run-a_mod.txt",
                  c.outputs)
            << c.name;
        // A refused run writes neither the maxima file nor, when it stood there, the record.
        if (c.status == 1 && existing != maxima) {
            EXPECT_FALSE(fs::exists(maxima)) << c.name;
        }
        if (c.status == 0 && std::string(c.existing) != "record") {
            const auto doc = nlohmann::json::parse(ReadBytes(record));
            EXPECT_EQ(doc["maxima_file"].contains("kept"), !c.replaced) << c.name;
        }
    }
}

TEST(BatchRunFiles, ANewOutputFolderAppearsWholeOrNotAtAll) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> files;  // in the new folder; none: no folder
    };
    const std::vector<Case> cases = {
        {"written", {}, 0, {"run-a_mod.txt", "run-b_mod.txt"}},
        {"with a record", {"--record", "RECORD"}, 0, {"run-a_mod.txt", "run-b_mod.txt"}},
        {"refused plan", {"--file-name", "same.txt"}, 1, {}},
        {"named from its own folder", {"--output", "out"}, 0, {"run-a_mod.txt", "run-b_mod.txt"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "RECORD" ? dir.File("r.json") : a);
        if (std::find(args.begin(), args.end(), "--output") == args.end())
            args.insert(args.begin(), {"--output", dir.File("deep/out/")});
        for (const char* name : {"run-a", "run-b"}) {
            args.push_back(dir.File(std::string(name) + ".txt"));
            WriteBytes(args.back(), TextSpectrum(PeakCounts(300, 150, 12, 5000, 20), name));
        }
        // A relative "out" is named from the folder the run is in.
        const fs::path before = fs::current_path();
        fs::create_directories(dir.Path() / "deep");
        fs::current_path(dir.Path() / "deep");
        const TBatchResult r = Batch(args);
        fs::current_path(before);
        EXPECT_EQ(r.FStatus, c.status) << c.name << "\n" << r.FErr;
        // Nothing but the folder itself beside it: no hidden folder is left.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(dir.Path() / "deep"))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, c.files.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{"out"})
            << c.name;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : DirectoryFiles(dir.Path() / "deep" / "out"))
            names.push_back(name);
        EXPECT_EQ(names, c.files) << c.name;
        if (std::string(c.name) == "with a record") {
            const auto doc = nlohmann::json::parse(ReadBytes(dir.File("r.json")));
            EXPECT_EQ(doc["outputs"][1]["path"], dir.File("deep/out/run-b_mod.txt"));
            EXPECT_FALSE(doc["outputs"][1]["sha256"].is_null());
        }
    }
}

}  // namespace
}  // namespace corvalen::testing

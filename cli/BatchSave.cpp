/*
 * Saves the spectra of a batch run and keeps the maxima file and the run record from clashing with
 * inputs, outputs or each other. CheckRunFiles works from the options alone,
 * CheckRunFilesAgainstOutputs also needs the spectra. The latter may already give the spectra
 * their new names; its result tells SaveBatchOutput not to do that again. SaveBatchOutput settles
 * lengths, folder and names before it hands over to SaveSpectraFiles. TBatchOverwriteQuestion
 * decides whether an existing file is replaced, kept or refused, for the outputs and, when there
 * is an output folder, for the files written by WriteRunFile.
 */
#include "cli/BatchSave.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <system_error>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "output/OutputDir.h"
#include "output/OutputFile.h"
#include "output/Templates.h"

namespace corvalen::cli {

namespace {

// The answer of --resize to the length question.
class TBatchLengthQuestion final : public TLengthQuestion {
public:
    explicit TBatchLengthQuestion(bool resize) : FResize(resize) {}
    TResizeAnswer AskResize(const std::string&, std::size_t) override {
        return FResize ? TResizeAnswer::Yes : TResizeAnswer::No;
    }

private:
    bool FResize;
};

// " (skipped: A, B, C and N more)" after the counts when files were skipped, else nothing.
std::string SkippedFiles(const TSaveReport& report) {
    // Counting goes on after the third name: five skipped files a to e give " (skipped: a, b, c
    // and 2 more)".
    constexpr std::size_t shown = 3;
    std::string text;
    std::size_t skipped = 0;
    for (const TFileEvent& event : report.FEvents) {
        if (event.FStatus != TFileStatus::Skipped) continue;
        if (++skipped <= shown) {
            text += skipped == 1 ? " (skipped: " : ", ";
            text += ShowControlCharacters(event.FFileName);
        }
    }
    if (skipped > shown) text += " and " + std::to_string(skipped - shown) + " more";
    if (skipped > 0) text += ")";
    return text;
}

// Whether two paths name one entry of one folder (the folder reached by any way). Writing a file
// replaces the entry, never the file a link leads to, so the entry is what counts.
bool SameEntry(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    const fs::path pa(a), pb(b);
    // Only the folders may be spelled in different ways: out/a.txt and ./out/a.txt are one entry,
    // out/a.txt and out/b.txt never are, even when one links to the other.
    if (pa.filename() != pb.filename()) return false;
    // A bare name such as a.txt has no parent path, and stat finds nothing under an empty one, so
    // the current folder stands in.
    const fs::path da = pa.has_parent_path() ? pa.parent_path() : fs::path(".");
    const fs::path db = pb.has_parent_path() ? pb.parent_path() : fs::path(".");
    struct stat sa {}, sb {};
    // stat follows links, and device and inode together identify a folder, so a folder reached
    // through a link is recognised.
    if (::stat(da.c_str(), &sa) == 0 && ::stat(db.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    // Reached when a folder cannot be looked up, for example an output folder that is still to be
    // made. The part of the path that exists is resolved and the rest compared as text; a path
    // that cannot be resolved counts as a different entry.
    const fs::path ca = fs::weakly_canonical(fs::absolute(da, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(db, eb), eb);
    return !ea && !eb && ca == cb;
}

// FPath points into the TBatchOptions the entry was made from and must not outlive it. FRecord
// marks the run record, whose refusal the checks also report through recordRefused.
struct TRunFile {
    const char* FOption;
    const std::string* FPath;
    bool FRecord;
};

std::vector<TRunFile> RunFiles(const TBatchOptions& o) {
    std::vector<TRunFile> files;
    if (o.FMaximaFile) files.push_back({"--maxima", &*o.FMaximaFile, false});
    if (o.FRecordFile) files.push_back({"--record", &*o.FRecordFile, true});
    return files;
}

// lstat looks at the entry itself, so a link that leads nowhere still counts as existing. Any
// failure of lstat counts as absent.
bool EntryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Without a terminal and without --overwrite nobody can answer: an existing file is an error.
bool RefusesExisting(const TBatchOptions& o) {
    return !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No;
}

// The third field of TRunFailure is set here because the message is already on err; the clash
// failures below are thrown without it and print nothing themselves.
[[noreturn]] void RefuseExisting(const std::string& path, std::ostream& err) {
    const std::string message = ExistsMessage(path);
    err << ProgramName << ": " << message << '\n';
    throw TRunFailure{path, message, true};
}

TOutputSettings SaveSettings(const TBatchOptions& o) {
    TOutputSettings settings = o.FSettings;
    settings.FSync = !o.FNoSync;
    return settings;
}

}  // namespace

// recordRefused is a reference because its value has to survive the throw. It is only raised here,
// never cleared, so the caller must set it to false beforehand.
void CheckRunFiles(const TBatchOptions& o, std::ostream& err, bool& recordRefused) {
    const std::vector<TRunFile> files = RunFiles(o);
    // Every clash is looked for, so that a record that clashes too is never written; the first
    // is reported.
    std::optional<TRunFailure> clash;
    for (const TRunFile& file : files) {
        for (const std::string& input : o.FFiles) {
            if (!SameEntry(*file.FPath, input)) continue;
            recordRefused = recordRefused || file.FRecord;
            if (!clash)
                clash = TRunFailure{*file.FPath, std::string(file.FOption) + " and the input file " +
                                                     ShowControlCharacters(input) +
                                                     " are the same file; nothing is written"};
            break;
        }
    }
    // Two entries mean that both options were given, and RunFiles puts the maxima file first, so
    // files[1] is the record. After an earlier clash this test adds nothing: a record on the same
    // entry as a clashing maxima file has met that input too.
    if (!clash && files.size() == 2 && SameEntry(*files[0].FPath, *files[1].FPath)) {
        recordRefused = true;
        clash = TRunFailure{*files[1].FPath,
                            "--maxima and --record name the same file; nothing is written"};
    }
    if (clash) throw *clash;
    if (!o.FOutputDir || !RefusesExisting(o)) return;
    for (const TRunFile& file : files) {
        if (!EntryExists(*file.FPath)) continue;
        recordRefused = recordRefused || file.FRecord;
        RefuseExisting(*file.FPath, err);
    }
}

// Returns whether FormatChange has already been applied to the spectra, which SaveBatchOutput
// takes as namesMade. Clashes and refused files leave by exception, as in CheckRunFiles.
bool CheckRunFilesAgainstOutputs(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                                 std::ostream& err, bool& recordRefused) {
    const std::vector<TRunFile> files = RunFiles(o);
    if (!o.FOutputDir || files.empty()) return false;
    std::vector<std::string> names;
    bool namesMade = false;
    try {
        if (!o.FSums) FormatChange(spectra, TFormatTarget::NewFileName, o.FSettings);
        // Set only after FormatChange has returned. If that throws, the result is false and the
        // save runs it again; if PlannedFileNames throws, the names are already made and the
        // result is true. Sum files do not use these names.
        namesMade = !o.FSums;
        names = PlannedFileNames(spectra, o.FSums ? TSaveMode::Sums : TSaveMode::Spectra, o.FSettings);
    } catch (const std::exception&) {
        return namesMade;  // the save meets it again and reports it
    }
    std::optional<TRunFailure> clash;
    for (const TRunFile& file : files) {
        for (const std::string& name : names) {
            const std::string output = JoinOutputPath(*o.FOutputDir, name);
            if (!SameEntry(*file.FPath, output)) continue;
            recordRefused = recordRefused || file.FRecord;
            if (!clash)
                clash = TRunFailure{*file.FPath, std::string(file.FOption) + " and the output file " +
                                                     ShowControlCharacters(output) +
                                                     " are the same file; nothing is written"};
            break;
        }
    }
    if (clash) throw *clash;
    // The maxima file comes before the outputs: what the save would refuse is refused first.
    if (o.FMaximaFile && RefusesExisting(o)) {
        for (const std::string& name : names) {
            const std::string output = JoinOutputPath(*o.FOutputDir, name);
            if (EntryExists(output)) RefuseExisting(output, err);
        }
    }
    return namesMade;
}

// Returns false only when the answer was not to replace an existing file; what tells of it is
// printed here. Other failures leave as exceptions. Without an output folder no overwrite question
// is put.
bool WriteRunFile(const TBatchOptions& o, const std::string& path, std::string_view bytes,
                  const char* what, std::istream& in, std::ostream& err) {
    if (!o.FOutputDir) {
        WriteFileAtomically(path, bytes, !o.FNoSync);
        return true;
    }
    // out/m.txt splits into the folder out and the name m.txt, /m.txt into / and m.txt, and a bare
    // m.txt into the current folder and m.txt. Without the middle case /m.txt would give an empty
    // folder name.
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    TOutputDir dir(directory, !o.FNoSync);
    TBatchOverwriteQuestion question(o.FOverwrite, RefusesExisting(o), in, err);
    // Met as an output file is: one answer for this file, also for one that appears after the
    // look.
    bool found = dir.Exists(name);
    // The first Put must not replace anything unless the file was seen and the answer was yes.
    // When Put reports something other than Written, the next round treats the file as found and
    // asks, then tries again with replace set.
    for (bool replace = false;; found = true) {
        if (found) {
            const OverwriteAnswer answer = question.AskReplace(path);
            // Cancel is treated like a no here: the file stays and the function returns false
            // instead of throwing.
            if (answer != OverwriteAnswer::Yes && answer != OverwriteAnswer::YesToAll) {
                err << ProgramName << ": " << ShowControlCharacters(path) << " exists; the " << what
                    << " was not written\n";
                return false;
            }
            replace = true;
        }
        if (dir.Put(name, bytes, {}, replace) == TOutputDir::TPut::Written) break;
    }
    dir.Sync();
    return true;
}

// Returns null when files cannot be made ahead; SaveBatchOutput accepts that and takes the lengths
// from the spectra. Only --resize yes rules it out on account of lengths, since --resize no cuts
// nothing and a mismatch without --resize ends the save.
std::unique_ptr<TSaveAhead> MakeSaveAhead(const TBatchOptions& o) {
    // A cut to the shortest spectrum would change files made before the shortest is known.
    if (!o.FOutputDir || (o.FResize && *o.FResize) || o.FFiles.empty()) return nullptr;
    const TOutputSettings settings = SaveSettings(o);
    const TSaveMode mode = o.FSums ? TSaveMode::Sums : TSaveMode::Spectra;
    if (!TSaveAhead::Possible(mode, settings, o.FFiles.size())) return nullptr;
    return std::make_unique<TSaveAhead>(*o.FOutputDir, mode, settings, o.FFiles.size());
}

// Gives the system's text for a message of the form "I/O error N", and an empty string for other
// messages.
std::string IoErrorFacts(std::string_view message) {
    constexpr std::string_view prefix = "I/O error ";
    if (message.substr(0, prefix.size()) != prefix) return {};
    const std::string_view digits = message.substr(prefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must reach to the end of the message: "I/O error 5 in a.txt" stops at the space
    // and gives nothing. from_chars accepts a minus sign, so that is turned away separately, and a
    // number too large for int comes back as an error.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.front() == '-')
        return {};
    return std::strerror(number);
}

std::string MessageLine(std::string_view file, std::string_view message, std::string_view facts) {
    std::string line(ProgramName);
    line += ": ";
    line += file;
    line += ": ";
    line += message;
    // Facts from the caller win; the error number in the message is looked up only when there are
    // none. Thus a.txt with "I/O error 5" ends in the system's text for 5 in brackets.
    const std::string systemFacts = facts.empty() ? IoErrorFacts(message) : std::string();
    if (!facts.empty() || !systemFacts.empty()) {
        line += " (";
        line += facts.empty() ? std::string_view(systemFacts) : facts;
        line += ')';
    }
    line += '\n';
    return line;
}

std::string ExistsMessage(std::string_view path) {
    return ShowControlCharacters(path) + " exists; pass --overwrite yes or --overwrite no";
}

// Throws a type of its own so that SaveBatchOutput can tell this refusal from a failure during the
// save and leave out the summary. Only the first existing path is named.
void TBatchOverwriteQuestion::BeforeSaving(const std::vector<std::string>& existingPaths) {
    if (FRefuse && !existingPaths.empty()) throw TExistingFile{existingPaths.front()};
}

OverwriteAnswer TBatchOverwriteQuestion::AskReplace(const std::string& path) {
    // A file that appeared after the look at the start.
    if (FRefuse) throw CorvalenError(ExistsMessage(path));
    switch (FMode) {
        case TOverwriteMode::Yes:
            return OverwriteAnswer::YesToAll;
        case TOverwriteMode::No:
            return OverwriteAnswer::No;
        case TOverwriteMode::Ask:
            break;
    }
    // Asks until the answer is understood. Case matters: n keeps this file, N all that follow, and
    // Y or a only brings the question again.
    for (;;) {
        FErr << ProgramName << ": " << path << " already exists. Replace?\n"
             << "  [y]es, [n]o, [N]o to all, yes to [A]ll (Enter: yes): " << std::flush;
        std::string answer;
        // The end of the input cancels. It must not be taken for an empty line, which means yes.
        if (!std::getline(FIn, answer)) {
            FErr << '\n';
            return OverwriteAnswer::Cancel;
        }
        // getline removes only the line feed. With a carriage return left on, "y" would not be
        // understood and a plain Enter would not be empty.
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer.empty() || answer == "y" || answer == "yes") return OverwriteAnswer::Yes;
        if (answer == "n" || answer == "no") return OverwriteAnswer::No;
        if (answer == "N" || answer == "no to all") return OverwriteAnswer::NoToAll;
        if (answer == "A" || answer == "yes to all") return OverwriteAnswer::YesToAll;
    }
}

// o.FOutputDir must be set, and paths holds the input file of each spectrum at the same position.
// madeAhead may be null; when it is given, the lengths come from it instead of from the spectra.
void SaveBatchOutput(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                     const std::vector<std::string>& paths, std::istream& in, std::ostream& err,
                     TSaveReport& report, const TFileObserver& observer, TSaveAhead* madeAhead,
                     bool namesMade) {
    const std::string& directory = *o.FOutputDir;

    std::vector<std::size_t> lengths;
    lengths.reserve(spectra.size());
    for (std::size_t i = 0; i < spectra.size(); ++i)
        lengths.push_back(madeAhead ? madeAhead->Length(i) : spectra[i]->FData.Length());
    // Messages give one channel fewer than the stored length, 1024 for 1025. The test for 0 keeps
    // the unsigned subtraction from wrapping round.
    const auto channels = [](std::size_t length) { return length == 0 ? 0 : length - 1; };
    // An index at or past the end means that the lengths agree. Either value of --resize turns
    // this error off. It comes before the folders are made, so a mismatch leaves no new folder
    // behind.
    if (const std::size_t i = FirstLengthMismatch(lengths); !o.FResize && i < spectra.size()) {
        throw TRunFailure{paths[i],
                          "not all of the spectra have the same size (" +
                              std::to_string(channels(lengths[i])) + " channels here, " +
                              std::to_string(channels(lengths[0])) + " in " + paths[0] +
                              "); add --resize yes to cut them to the shortest, or --resize no"};
    }

    // A folder that does not exist yet appears whole at the end; its parents are made now.
    std::error_code ec;
    // The parent of "out/new/" would be "out/new" itself, which would then be made too early;
    // without the slash it is "out". A lone "/" is kept.
    std::string folder = directory;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    // symlink_status does not follow a link, so a link that leads nowhere is not taken for a new
    // folder.
    const bool newFolder = folder != "/" && std::filesystem::symlink_status(folder, ec).type() ==
                                                std::filesystem::file_type::not_found;
    // The look at a missing folder may leave its error in ec. For a plain name such as new there
    // is no parent to make, so nothing would overwrite that error and the test below would report
    // it.
    ec.clear();
    if (newFolder) {
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    } else {
        std::filesystem::create_directories(directory, ec);
    }
    if (ec) throw TRunFailure{directory, ec.message()};

    if (o.FSums || namesMade) {
        // Sum files are named by their group; FNewFileName plays no part. Names made before are
        // the names the run checked its own files against.
    } else {
        try {
            FormatChange(spectra, TFormatTarget::NewFileName, o.FSettings);
        } catch (const std::exception& e) {
            throw TRunFailure{directory, e.what()};
        }
    }
    if (o.FResize) {
        // The question is answered from the option, so nobody is asked on the terminal.
        TBatchLengthQuestion lengthQuestion(*o.FResize);
        (void)CheckSpectraLengths(spectra, lengthQuestion);
    }

    // Without a terminal and without --overwrite nobody can answer: an existing file is an error.
    const bool refuse = !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No;
    TBatchOverwriteQuestion question(o.FOverwrite, refuse, in, err);
    // Reads report when called, so the counts are those at the end of the save or at its failure.
    auto summary = [&] {
        err << ProgramName << ": " << report.Count(TFileStatus::Written) << " written, "
            << report.Count(TFileStatus::Skipped) << " skipped, "
            << report.Count(TFileStatus::Failed) << " failed" << SkippedFiles(report) << '\n';
    };
    TOutputSettings settings = SaveSettings(o);
    // Messages about the save name a spectrum by its input file.
    settings.FSpectrumLabel = [&paths](std::size_t position) {
        return position < paths.size() ? paths[position] : std::string();
    };
    try {
        SaveSpectraFiles(spectra, o.FSums ? TSaveMode::Sums : TSaveMode::Spectra, directory,
                         settings, question, report, observer, o.FJobs, madeAhead, newFolder);
    } catch (const TExistingFile& existing) {
        // Refused before anything was written: no summary.
        const std::string message = ExistsMessage(existing.FPath);
        err << ProgramName << ": " << message << '\n';
        throw TRunFailure{existing.FPath, message, true};
    } catch (const std::exception& e) {
        // The folder is named unless the last event is a failed file, whose own path tells more.
        std::string file = directory;
        // A failed file's event always carries its path.
        if (!report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed)
            file = ShowControlCharacters(report.FEvents.back().FPath);
        err << MessageLine(file, e.what());
        // Files written before the failure are in the report, so the user still learns how many
        // there are.
        summary();
        throw TRunFailure{file, e.what(), true};
    }
    // A rounding finding is only printed here; it does not make the save fail.
    if (const std::string finding = RoundingFinding(report); !finding.empty())
        err << ProgramName << ": check: " << finding << '\n';
    summary();
}

}  // namespace corvalen::cli

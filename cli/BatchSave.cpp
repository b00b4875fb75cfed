#include "cli/BatchSave.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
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

TOutputSettings SaveSettings(const TBatchOptions& o) {
    TOutputSettings settings = o.FSettings;
    settings.FSync = !o.FNoSync;
    return settings;
}

}  // namespace

std::unique_ptr<TSaveAhead> MakeSaveAhead(const TBatchOptions& o) {
    // A cut to the shortest spectrum would change files made before the shortest is known.
    if (!o.FOutputDir || (o.FResize && *o.FResize) || o.FFiles.empty()) return nullptr;
    const TOutputSettings settings = SaveSettings(o);
    const TSaveMode mode = o.FSums ? TSaveMode::Sums : TSaveMode::Spectra;
    if (!TSaveAhead::Possible(mode, settings, o.FFiles.size())) return nullptr;
    return std::make_unique<TSaveAhead>(*o.FOutputDir, mode, settings, o.FFiles.size());
}

std::string IoErrorFacts(std::string_view message) {
    constexpr std::string_view prefix = "I/O error ";
    if (message.substr(0, prefix.size()) != prefix) return {};
    const std::string_view digits = message.substr(prefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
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
    for (;;) {
        FErr << ProgramName << ": " << path << " already exists. Replace?\n"
             << "  [y]es, [n]o, [N]o to all, yes to [A]ll (Enter: yes): " << std::flush;
        std::string answer;
        if (!std::getline(FIn, answer)) {
            FErr << '\n';
            return OverwriteAnswer::Cancel;
        }
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer.empty() || answer == "y" || answer == "yes") return OverwriteAnswer::Yes;
        if (answer == "n" || answer == "no") return OverwriteAnswer::No;
        if (answer == "N" || answer == "no to all") return OverwriteAnswer::NoToAll;
        if (answer == "A" || answer == "yes to all") return OverwriteAnswer::YesToAll;
    }
}

void SaveBatchOutput(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                     const std::vector<std::string>& paths, std::istream& in, std::ostream& err,
                     TSaveReport& report, const TFileObserver& observer, TSaveAhead* madeAhead) {
    const std::string& directory = *o.FOutputDir;

    std::vector<std::size_t> lengths;
    lengths.reserve(spectra.size());
    for (std::size_t i = 0; i < spectra.size(); ++i)
        lengths.push_back(madeAhead ? madeAhead->Length(i) : spectra[i]->FData.Length());
    const auto channels = [](std::size_t length) { return length == 0 ? 0 : length - 1; };
    if (const std::size_t i = FirstLengthMismatch(lengths); !o.FResize && i < spectra.size()) {
        throw TRunFailure{paths[i],
                          "not all of the spectra have the same size (" +
                              std::to_string(channels(lengths[i])) + " channels here, " +
                              std::to_string(channels(lengths[0])) + " in " + paths[0] +
                              "); add --resize yes to cut them to the shortest, or --resize no"};
    }

    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) throw TRunFailure{directory, ec.message()};

    if (o.FSums) {
        // Sum files are named by their group; FNewFileName plays no part.
    } else {
        try {
            FormatChange(spectra, TFormatTarget::NewFileName, o.FSettings);
        } catch (const std::exception& e) {
            throw TRunFailure{directory, e.what()};
        }
    }
    if (o.FResize) {
        TBatchLengthQuestion lengthQuestion(*o.FResize);
        (void)CheckSpectraLengths(spectra, lengthQuestion);
    }

    // Without a terminal and without --overwrite nobody can answer: an existing file is an error.
    const bool refuse = !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No;
    TBatchOverwriteQuestion question(o.FOverwrite, refuse, in, err);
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
                         settings, question, report, observer, o.FJobs, madeAhead);
    } catch (const TExistingFile& existing) {
        // Refused before anything was written: no summary.
        const std::string message = ExistsMessage(existing.FPath);
        err << ProgramName << ": " << message << '\n';
        throw TRunFailure{existing.FPath, message, true};
    } catch (const std::exception& e) {
        std::string file = directory;
        // A failed file's event always carries its path.
        if (!report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed)
            file = ShowControlCharacters(report.FEvents.back().FPath);
        err << MessageLine(file, e.what());
        summary();
        throw TRunFailure{file, e.what(), true};
    }
    if (const std::string finding = RoundingFinding(report); !finding.empty())
        err << ProgramName << ": check: " << finding << '\n';
    summary();
}

}  // namespace corvalen::cli

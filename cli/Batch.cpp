#include "cli/Batch.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/BatchOptions.h"
#include "cli/JsonText.h"
#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

namespace corvalen::cli {

namespace {

std::string MessageLine(std::string_view file, std::string_view message) {
    std::string line(ProgramName);
    line += ": ";
    line += file;
    line += ": ";
    line += message;
    line += '\n';
    return line;
}

// What the core reports but cannot show goes to stderr as "corvalen-batch: FILE: MESSAGE",
// collected per file so that the messages come out in file order.
class TCollectingNotices final : public TNotices {
public:
    TCollectingNotices(const std::string& path, std::vector<std::string>& lines)
        : FPath(path), FLines(lines) {}
    void BinaryFileFailed(const std::string&) override {
        FLines.push_back(MessageLine(FPath, msg::BinaryFailed));
    }
    void FarVertex(const TSpectrum&) override {
        FLines.push_back(MessageLine(FPath, msg::FarVertex));
    }

private:
    const std::string& FPath;
    std::vector<std::string>& FLines;
};

// Everything the run learns about one input file, in the order the steps happen.
struct TFileWork {
    std::string FPath;
    std::unique_ptr<TSpectrum> FSpectrum;
    std::vector<std::string> FReadNotices;
    std::optional<std::string> FReadError;
    std::optional<TChannelRange> FSuggestion;  // last file, with --suggest
    std::optional<std::string> FSuggestionError;
    std::vector<std::string> FProcessNotices;
    std::optional<std::string> FProcessError;
    std::string FInfoLine;
    std::string FMaximaLine;
    std::optional<std::string> FMaximaError;
};

// Reads one file and takes its spectrum through the processing steps. Stops at the first error,
// which is kept with the step it belongs to; the caller reports the steps in the order of a run
// that reads every file first, then processes every spectrum.
void WorkOnFile(const TBatchOptions& o, TFileWork& w, bool isLast, TNumerics& numerics) {
    try {
        TCollectingNotices notices(w.FPath, w.FReadNotices);
        w.FSpectrum = std::make_unique<TSpectrum>(
            w.FPath, o.FBinary ? TFileKind::Binary : TFileKind::Text, o.FLeadingBytes,
            o.FTrailingBytes, numerics, notices);
    } catch (const std::exception& e) {
        w.FReadError = e.what();
        return;
    }
    TSpectrum& spectrum = *w.FSpectrum;
    if (isLast && o.FSuggest) {
        try {
            w.FSuggestion = SuggestChannelRange(spectrum.FData);
        } catch (const std::exception& e) {
            w.FSuggestionError = e.what();
            return;
        }
    }
    try {
        TCollectingNotices notices(w.FPath, w.FProcessNotices);
        if (o.FShiftTo) ShiftToChannel(spectrum, *o.FShiftTo, numerics, notices);
        if (o.FRemoveLeading) RemoveChannels(spectrum, *o.FRemoveLeading, 0, numerics);
        if (o.FNarrowTo) RemoveChannels(spectrum, *o.FNarrowTo, 1, numerics);
    } catch (const std::exception& e) {
        w.FProcessError = e.what();
        return;
    }
    if (o.FInfo) w.FInfoLine = InfoLine(spectrum, w.FPath, o.FData);
    if (o.FMaximaFile) {
        try {
            w.FMaximaLine = FormatExponent23(FindMaximum(spectrum, numerics));
        } catch (const std::exception& e) {
            w.FMaximaError = e.what();
        }
    }
}

// A failure that ends the run: reported as "corvalen-batch: FILE: MESSAGE", exit status 1.
struct TRunFailure {
    std::string FFile;
    std::string FMessage;
};

// The existing-file question of the output layer, answered by --overwrite.
class TBatchOverwriteQuestion final : public TOverwriteQuestion {
public:
    TBatchOverwriteQuestion(TOverwriteMode mode, std::istream& in, std::ostream& err)
        : FMode(mode), FIn(in), FErr(err) {}

    OverwriteAnswer AskReplace(const std::string& path) override {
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
                 << "  [y]es, [n]o, no to all [N], yes to all [A] (Enter: yes): " << std::flush;
            std::string answer;
            if (!std::getline(FIn, answer)) {
                FErr << '\n';
                return OverwriteAnswer::Cancel;  // like closing the question without a button
            }
            if (!answer.empty() && answer.back() == '\r') answer.pop_back();
            if (answer.empty() || answer == "y" || answer == "yes") return OverwriteAnswer::Yes;
            if (answer == "n" || answer == "no") return OverwriteAnswer::No;
            if (answer == "N" || answer == "no to all") return OverwriteAnswer::NoToAll;
            if (answer == "A" || answer == "yes to all") return OverwriteAnswer::YesToAll;
        }
    }

private:
    TOverwriteMode FMode;
    std::istream& FIn;
    std::ostream& FErr;
};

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

std::size_t ChannelCount(const TSpectrum& spectrum) {
    const std::size_t length = spectrum.FData.Length();
    return length > 0 ? length - 1 : 0;
}

// Writes the output files as "Save spectra" / "Save sums" does, after the length check.
void SaveOutput(const TBatchOptions& o, std::vector<TFileWork>& works, std::istream& in,
                std::ostream& err) {
    const std::string& directory = *o.FOutputDir;
    std::vector<TSpectrum*> spectra;
    spectra.reserve(works.size());
    for (auto& w : works) spectra.push_back(w.FSpectrum.get());

    // Without --resize, differing lengths are an error before anything is written.
    if (!o.FResize) {
        for (std::size_t i = 1; i < spectra.size(); ++i) {
            if (spectra[i]->FData.Length() != spectra[0]->FData.Length()) {
                throw TRunFailure{
                    works[i].FPath,
                    "not all of the spectra have the same size (" +
                        std::to_string(ChannelCount(*spectra[i])) + " channels here, " +
                        std::to_string(ChannelCount(*spectra[0])) + " in " + works[0].FPath +
                        "); add --resize yes to cut them to the shortest, or --resize no"};
            }
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) throw TRunFailure{directory, ec.message()};

    TOutputSettings settings = o.FSettings;
    if (!o.FSums) FormatChange(spectra, TFormatTarget::NewFileName, settings);
    if (o.FResize) {
        TBatchLengthQuestion lengthQuestion(*o.FResize);
        (void)CheckSpectraLengths(spectra, lengthQuestion);
    }

    TBatchOverwriteQuestion question(o.FOverwrite, in, err);
    TSaveReport report;
    auto summary = [&] {
        err << ProgramName << ": " << report.Count(TFileStatus::Written) << " written, "
            << report.Count(TFileStatus::Skipped) << " skipped, "
            << report.Count(TFileStatus::Failed) << " failed\n";
    };
    try {
        SaveSpectraFiles(spectra, o.FSums ? TSaveMode::Sums : TSaveMode::Spectra, directory,
                         settings, question, report);
    } catch (const std::exception& e) {
        std::string file = directory;
        if (!report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed) {
            const TFileEvent& failed = report.FEvents.back();
            file = failed.FPath.empty() ? JoinOutputPath(directory, failed.FFileName)
                                        : failed.FPath;
        }
        err << MessageLine(file, e.what());
        summary();
        throw TRunFailure{};  // already reported
    }
    summary();
}

int Run(const TBatchOptions& o, std::ostream& out, std::ostream& err, std::istream& in) {
    std::vector<TFileWork> works(o.FFiles.size());
    for (std::size_t i = 0; i < works.size(); ++i) works[i].FPath = o.FFiles[i];

    TNumerics numerics;
    for (std::size_t i = 0; i < works.size(); ++i) {
        WorkOnFile(o, works[i], i + 1 == works.size(), numerics);
    }

    std::string stdoutText;
    try {
        // Reading, in file order.
        for (const auto& w : works) {
            for (const auto& line : w.FReadNotices) err << line;
            if (w.FReadError) throw TRunFailure{w.FPath, *w.FReadError};
        }
        // The suggestion from the spectrum read last, before any processing.
        if (o.FSuggest) {
            const TFileWork& last = works.back();
            if (last.FSuggestionError) throw TRunFailure{last.FPath, *last.FSuggestionError};
            stdoutText += SuggestionLine(last.FSuggestion->FFirstChannel,
                                         last.FSuggestion->FLastChannel);
            stdoutText += '\n';
        }
        // Shift, remove leading channels, narrow.
        for (const auto& w : works) {
            for (const auto& line : w.FProcessNotices) err << line;
            if (w.FProcessError) throw TRunFailure{w.FPath, *w.FProcessError};
        }
        if (o.FInfo) {
            for (const auto& w : works) {
                stdoutText += w.FInfoLine;
                stdoutText += '\n';
            }
        }
        if (o.FMaximaFile) {
            std::string bytes;
            for (const auto& w : works) {
                if (w.FMaximaError) throw TRunFailure{w.FPath, *w.FMaximaError};
                bytes += w.FMaximaLine;
                bytes += "\r\n";
            }
            try {
                WriteFileAtomically(*o.FMaximaFile, bytes);
            } catch (const std::exception& e) {
                throw TRunFailure{*o.FMaximaFile, e.what()};
            }
        }
        if (o.FOutputDir) SaveOutput(o, works, in, err);
    } catch (const TRunFailure& failure) {
        if (!failure.FMessage.empty()) err << MessageLine(failure.FFile, failure.FMessage);
        err.flush();
        return 1;
    }

    out << stdoutText;
    out.flush();
    if (!out) {
        err << ProgramName << ": standard output: write failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             std::istream& in, bool stdinIsTerminal) {
    const TParseResult parsed = ParseBatchArgs(args, stdinIsTerminal, 1);
    switch (parsed.FKind) {
        case TParseResult::TKind::Help:
            out << HelpText();
            out.flush();
            return 0;
        case TParseResult::TKind::UsageError:
            err << ProgramName << ": " << parsed.FMessage << '\n'
                << UsageText() << "Run '" << ProgramName << " --help' for every option.\n";
            return 2;
        case TParseResult::TKind::Run:
            break;
    }
    try {
        return Run(parsed.FOptions, out, err, in);
    } catch (const std::exception& e) {
        err << ProgramName << ": " << e.what() << '\n';
        return 1;
    }
}

}  // namespace corvalen::cli

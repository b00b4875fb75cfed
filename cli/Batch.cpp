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
#include "cli/BatchSave.h"
#include "cli/JsonText.h"
#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/OutputFile.h"

namespace corvalen::cli {

namespace {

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
        if (o.FOutputDir) {
            std::vector<TSpectrum*> spectra;
            for (auto& w : works) spectra.push_back(w.FSpectrum.get());
            TSaveReport report;
            SaveBatchOutput(o, spectra, o.FFiles, in, err, report);
        }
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

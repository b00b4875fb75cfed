#include "cli/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/BatchOptions.h"
#include "cli/BatchRecord.h"
#include "cli/BatchReplay.h"
#include "cli/BatchSave.h"
#include "cli/JsonText.h"
#include "core/Alignment.h"
#include "core/Checks.h"
#include "core/CorvalenError.h"
#include "core/FileList.h"
#include "core/FileWorkers.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/Rebin.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "core/Version.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "record/RunRecord.h"
#include "record/Sha256.h"
#include "session/ReadFiles.h"
#include "session/Settings.h"

namespace corvalen::cli {

namespace {

constexpr std::size_t None = std::numeric_limits<std::size_t>::max();

// A text kept at its exact size: what every file holds costs its bytes and 16 more.
class TKeptText {
public:
    TKeptText() = default;
    explicit TKeptText(std::string_view text)
        : FBytes(text.empty() ? nullptr : new char[text.size()]), FSize(text.size()) {
        std::copy(text.begin(), text.end(), FBytes.get());
    }
    std::string_view View() const { return {FBytes.get(), FSize}; }
    bool Empty() const { return FSize == 0; }

private:
    std::unique_ptr<char[]> FBytes;
    std::size_t FSize = 0;
};

// What few files have: failures, notices, the record's states, the suggestion, the alignment,
// the maxima line.
struct TFileExtras {
    std::optional<std::string> FSha256;
    std::vector<std::string> FReadNotices;
    std::optional<std::string> FReadError;
    std::string FReadPlace;                    // the file, and the line of a text error
    std::string FReadProblem;
    TJson FLoaded;                             // channels and maximum after loading (the record)
    std::optional<TChannelRange> FSuggestion;  // last file, with --suggest
    std::optional<std::string> FSuggestionError;
    std::vector<std::string> FProcessNotices;
    std::optional<std::string> FProcessError;
    std::string FProcessFacts;                 // what the batch adds to the error's message
    TJson FOperations = TJson::array();        // the record's
    std::string FMaximaLine;                   // with its line end
    std::optional<std::string> FMaximaError;
    std::optional<TPeakExcerpt> FPeak;         // with --align template, after loading
    std::optional<TTimeZero> FTimeZero;        // and what the alignment found
    double FTimeZeroOffset = 0.0;              // the batch's offset from time zero to maximum
    std::optional<TInfoTimeZero> FInfoTimeZero;  // what its --info line shows of it
};

// How a file keeps its --info line.
enum class TInfoKept : std::uint8_t {
    Nothing,
    Packed,  // what the line shows beyond the checks' facts (PackInfo)
    Tail,    // the line after the name and file members (made again from the path)
    Whole,   // the whole line (a name that is not the path's: never in this program)
};

// Everything the run learns about one input file, step by step: what every file has inline,
// the rest out of line where a file has it. Its path is the run's list's; the checks' facts are
// kept beside the works (TRunFacts), one step at a time.
struct TFileWork {
    std::unique_ptr<TSpectrum> FSpectrum;
    std::unique_ptr<TFileExtras> FExtras;
    // Its --info line, as FInfoKept says.
    TKeptText FInfo;
    std::int32_t FFitWidth = 0;                // of its maximum searches after processing
    bool FProcessed = false;
    TInfoKept FInfoKept = TInfoKept::Nothing;

    TFileExtras& X() {
        if (!FExtras) FExtras = std::make_unique<TFileExtras>();
        return *FExtras;
    }
    const TFileExtras& E() const {
        static const TFileExtras none;
        return FExtras ? *FExtras : none;
    }
};

// The checks' facts of every file after loading and after processing, each let go once its
// checks are done. Their names are the paths' (SpectrumName), as the spectra have them.
struct TRunFacts {
    std::vector<TSpectrumFacts> FLoaded;
    std::vector<TSpectrumFacts> FProcessed;
};

// A run that aligns by template reads every file first, aligns the batch, then processes.
enum class TPhase { All, Read, Process };

bool Processes(const TBatchOptions& o) {
    return o.FShiftTo || o.FRemoveLeading || o.FNarrowTo || o.FRebin > 1;
}

// Whether anything after reading needs the counts of the spectra.
bool NeedsCounts(const TBatchOptions& o) {
    return Processes(o) || o.FData || o.FMaximaFile || o.FOutputDir;
}

std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The facts after "Spectra cannot be shifted right!": the channel the maximum was found at
// (the data are as they were, so the fit gives it again) and the target.
std::string ShiftedRightFacts(const TSpectrum& spectrum, std::int32_t target,
                              TNumerics& numerics) {
    try {
        return "maximum at channel " +
               std::to_string(FitMaximumChannel(spectrum.FData, numerics)) + ", target " +
               std::to_string(target);
    } catch (const std::exception&) {
        return "target " + std::to_string(target);
    }
}

// The same for a shift by template time zero: where the time zero and offset put the maximum.
std::string TimeZeroFacts(double position, std::int32_t target) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, position, std::chars_format::fixed, 2).ptr;
    return "time zero at channel " + std::string(digits, end) + " with the batch's offset, target " +
           std::to_string(target);
}

// The facts after the "Range check error" of --remove-leading, which comes before any change.
std::string RemoveLeadingFacts(const TSpectrum& spectrum, std::int32_t count) {
    std::string facts = "--remove-leading " + std::to_string(count) + ": ";
    if (count < 0) return facts + "a negative count";
    return facts + "the spectrum has " + Plural(ChannelCount(spectrum.FData), "channel");
}

bool IsMessage(const std::exception& e, const char* message) {
    return std::string_view(e.what()) == message;
}

// Learns what reading the file told; false when nothing more is done with it now (it failed,
// or the run aligns by template before it processes).
// The checks' facts of a spectrum, kept without its name (the path's).
TSpectrumFacts KeptFacts(const TSpectrum& spectrum) {
    return MeasureSpectrum(spectrum);
}

// What an --info line shows of a spectrum beyond its checks' facts (the name and file are the
// path's), in one run of bytes: the format, the live and real time, the header lines, the old
// title and the start, each text after its length (Size).
class TInfoPacker {
public:
    static std::string Pack(const TSpectrum& spectrum) {
        const TMeasurement& m = spectrum.FMeasurement;
        std::string bytes;
        bytes += static_cast<char>(m.FFormat);
        bytes += static_cast<char>((m.FLiveTime ? 1 : 0) | (m.FRealTime ? 2 : 0));
        if (m.FLiveTime) Put(bytes, *m.FLiveTime);
        if (m.FRealTime) Put(bytes, *m.FRealTime);
        PutSize(bytes, spectrum.FHeader.size());
        for (const std::string& line : spectrum.FHeader) PutText(bytes, line);
        PutText(bytes, spectrum.FOldTitle);
        PutText(bytes, m.FStart);
        return bytes;
    }

    // The line's fields from the packed bytes (which the fields' texts point into) and the facts.
    static TInfoFields Unpack(std::string_view bytes, const TSpectrumFacts& facts) {
        TInfoFields fields;
        fields.FChannels = facts.FLength == 0 ? 0 : facts.FLength - 1;
        fields.FMaxPosition = facts.FMaxPosition;
        fields.FShifted = facts.FShifted;
        fields.FInputCalibration = facts.FInputCalibration;
        fields.FInputFwhm = facts.FInputFwhm;
        std::size_t at = 0;
        fields.FFormat = static_cast<TFormat>(bytes[at++]);
        const int times = bytes[at++];
        if (times & 1) fields.FLiveTime = Get<double>(bytes, at);
        if (times & 2) fields.FRealTime = Get<double>(bytes, at);
        const std::size_t lines = GetSize(bytes, at);
        for (std::size_t i = 0; i < lines; ++i) fields.FHeader.push_back(GetText(bytes, at));
        fields.FOldTitle = GetText(bytes, at);
        fields.FStart = GetText(bytes, at);
        return fields;
    }

private:
    template <typename T>
    static void Put(std::string& bytes, T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    // A size below 255 in one byte, any other as 255 and its eight bytes.
    static void PutSize(std::string& bytes, std::size_t size) {
        if (size < 255) {
            bytes += static_cast<char>(size);
            return;
        }
        bytes += static_cast<char>(255);
        Put(bytes, static_cast<std::uint64_t>(size));
    }
    static void PutText(std::string& bytes, std::string_view text) {
        PutSize(bytes, text.size());
        bytes += text;
    }
    template <typename T>
    static T Get(std::string_view bytes, std::size_t& at) {
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    static std::size_t GetSize(std::string_view bytes, std::size_t& at) {
        const auto size = static_cast<unsigned char>(bytes[at++]);
        return size < 255 ? size : static_cast<std::size_t>(Get<std::uint64_t>(bytes, at));
    }
    static std::string_view GetText(std::string_view bytes, std::size_t& at) {
        const std::size_t size = GetSize(bytes, at);
        const std::string_view text = bytes.substr(at, size);
        at += size;
        return text;
    }
};

// Keeps the --info line of spectrum, read from path, as the spectrum stands now (its checks'
// facts of this step measured just before); timeZero: what the line shows of the alignment.
void KeepInfoLine(TFileWork& w, const TSpectrum& spectrum, const std::string& path, bool withData,
                  const std::optional<TInfoTimeZero>& timeZero) {
    const bool pathsName = spectrum.FName == SpectrumName(path);
    if (pathsName && !withData) {
        w.FInfoKept = TInfoKept::Packed;
        w.FInfo = TKeptText(TInfoPacker::Pack(spectrum));
        if (timeZero || w.FExtras) w.X().FInfoTimeZero = timeZero;
        return;
    }
    w.FInfoKept = pathsName ? TInfoKept::Tail : TInfoKept::Whole;
    std::string line = pathsName ? InfoLineTail(spectrum, withData) : InfoLine(spectrum, path, withData);
    if (timeZero) line = WithTimeZero(std::move(line), *timeZero);
    w.FInfo = TKeptText(line);
}

// The same line kept before, now with what it shows of the alignment.
void AddInfoTimeZero(TFileWork& w, const TInfoTimeZero& timeZero) {
    if (w.FInfoKept == TInfoKept::Packed)
        w.X().FInfoTimeZero = timeZero;
    else
        w.FInfo = TKeptText(WithTimeZero(std::string(w.FInfo.View()), timeZero));
}

// The --info line kept of the file at path; facts: its checks' facts of the step it was kept at.
std::string KeptInfoLine(const TFileWork& w, const std::string& path, const TSpectrumFacts& facts) {
    if (w.FInfoKept == TInfoKept::Whole) return std::string(w.FInfo.View());
    std::string line = InfoLineHead(SpectrumName(path), path);
    if (w.FInfoKept == TInfoKept::Tail) {
        line += w.FInfo.View();
        return line;
    }
    line += InfoLineTail(TInfoPacker::Unpack(w.FInfo.View(), facts));
    if (w.E().FInfoTimeZero) line = WithTimeZero(std::move(line), *w.E().FInfoTimeZero);
    return line;
}

bool ReadFile(const TBatchOptions& o, TFileWork& w, TFileRead& read, bool isLast,
              TNumerics& numerics, TPhase phase, const std::string& path, bool record,
              TSpectrumFacts& loadedFacts) {
    if (read.FSha256) w.X().FSha256 = std::move(read.FSha256);
    w.FFitWidth = numerics.FFitWidth;
    if (!read.FNotices.empty()) w.X().FReadNotices = std::move(read.FNotices);
    if (read.FError) {
        try {
            std::rethrow_exception(read.FError);
        } catch (const std::exception& e) {
            w.X().FReadError = e.what();
            w.X().FReadPlace = FileAndPlace(e, path);
            w.X().FReadProblem = ErrorProblem(e);
        }
        return false;
    }
    w.FSpectrum = std::move(read.FSpectrum);
    TSpectrum& spectrum = *w.FSpectrum;
    if (record) w.X().FLoaded = SpectrumState(spectrum);
    loadedFacts = KeptFacts(spectrum);
    if (isLast && o.FSuggest) {
        try {
            w.X().FSuggestion = SuggestChannelRange(spectrum.FData);
        } catch (const std::exception& e) {
            w.X().FSuggestionError = e.what();
            return false;
        }
    }
    if (phase == TPhase::Read) {
        w.X().FPeak = ExcerptPeak(spectrum, spectrum.FMaxPosition);
        if (!NeedsCounts(o)) {
            if (o.FInfo) KeepInfoLine(w, spectrum, path, false, std::nullopt);
            spectrum.FData = TVect();
        }
        return false;
    }
    return true;
}

// Reads one file, then (unless told to stop) takes its spectrum through the processing steps and
// prepares its reports. Each error is kept with the step it belongs to; the caller reports the
// steps in the order of a run that reads every file first, then processes every spectrum.
void WorkOnFile(const TBatchOptions& o, TFileWork& w, TFileRead* read, bool isLast,
                TNumerics& numerics, const std::atomic<std::size_t>& stopProcessingAfter,
                std::size_t index, TPhase phase, TSaveAhead* ahead, bool record, TRunFacts& facts) {
    const std::string& path = o.FFiles[index];
    if (phase != TPhase::Process &&
        !ReadFile(o, w, *read, isLast, numerics, phase, path, record, facts.FLoaded[index]))
        return;
    TSpectrum& spectrum = *w.FSpectrum;
    const std::optional<TTimeZero>& timeZero = w.E().FTimeZero;
    // Where the time zero lies in the data as they stand, step by step.
    std::optional<double> zeroNow;
    double zeroSd = 0.0;
    if (timeZero) zeroNow = timeZero->FTimeZero, zeroSd = timeZero->FTimeZeroSd;
    bool rebinned = false;
    // A spectrum after the first one whose processing failed is never processed.
    if (index > stopProcessingAfter.load()) return;
    w.FProcessed = true;

    // The operation under way, for the record of its failure.
    enum class TStep { Idle, Shift, Remove, Rebin } step = TStep::Idle;
    int removeMode = 0;
    std::int32_t removeCount = 0;
    std::vector<std::string> processNotices;
    std::string processFacts;
    TJson operations = TJson::array();  // the record's
    const auto keep = [&] {
        if (!processNotices.empty()) w.X().FProcessNotices = std::move(processNotices);
        if (!processFacts.empty()) w.X().FProcessFacts = std::move(processFacts);
        if (record) w.X().FOperations = std::move(operations);
    };
    try {
        TCollectingNotices notices(processNotices);
        if (o.FShiftTo) {
            step = TStep::Shift;
            TShiftResult shift;
            TShiftHow how{o.FShiftMode, std::nullopt};
            if (timeZero) how.FPosition = timeZero->FTimeZero + w.E().FTimeZeroOffset;
            // Narrowed straight after the shift, the data keep their first indices only.
            if (o.FNarrowTo && *o.FNarrowTo > 0 && !o.FRemoveLeading) how.FKeep = *o.FNarrowTo;
            try {
                shift = ShiftToChannel(spectrum, *o.FShiftTo, numerics, notices, how);
            } catch (const std::exception& e) {
                if (IsMessage(e, msg::ShiftedRight))
                    processFacts = how.FPosition ? TimeZeroFacts(*how.FPosition, *o.FShiftTo)
                                                 : ShiftedRightFacts(spectrum, *o.FShiftTo, numerics);
                throw;
            }
            if (zeroNow) {
                const double move = *o.FShiftTo - *how.FPosition;
                *zeroNow += o.FShiftMode == TShiftMode::Integer ? std::nearbyint(move) : move;
            }
            if (record) operations.push_back(ShiftRecord(*o.FShiftTo, shift, spectrum, how.FPosition, o.FShiftMode));
        }
        // Mode 0 removes leading channels, mode 1 narrows the data.
        const auto removeChannels = [&](int mode, std::int32_t count) {
            step = TStep::Remove;
            removeMode = mode;
            removeCount = count;
            try {
                RemoveChannels(spectrum, count, static_cast<std::uint8_t>(mode), numerics);
            } catch (const std::exception& e) {
                if (mode == 0 && IsMessage(e, msg::RangeCheck) &&
                    (count < 0 || static_cast<std::size_t>(count) > spectrum.FData.Length()))
                    processFacts = RemoveLeadingFacts(spectrum, count);
                throw;
            }
            if (record) operations.push_back(RemoveChannelsRecord(mode, count, spectrum));
        };
        if (o.FRemoveLeading) {
            removeChannels(0, *o.FRemoveLeading);
            if (zeroNow) *zeroNow -= *o.FRemoveLeading;
        }
        if (o.FNarrowTo) removeChannels(1, *o.FNarrowTo);
        if (o.FRebin > 1) {
            step = TStep::Rebin;
            const TRebinResult r = RebinSpectrum(spectrum, o.FRebin, numerics);
            if (r.FDroppedChannels > 0) processNotices.push_back(RebinNotice(r));
            if (record) operations.push_back(RebinRecord(r, spectrum));
            w.FFitWidth = r.FFitWidth;
            // Channel c of the coarser data holds (c - 1) K + 1 to c K.
            if (zeroNow) {
                *zeroNow = (*zeroNow + (o.FRebin - 1) / 2.0) / o.FRebin;
                zeroSd /= o.FRebin;
            }
            rebinned = true;
        }
    } catch (const std::exception& e) {
        w.X().FProcessError = e.what();
        if (record) {
            if (step == TStep::Shift)
                operations.push_back(ShiftFailedRecord(*o.FShiftTo, e.what(), spectrum));
            else if (step == TStep::Remove)
                operations.push_back(RemoveChannelsFailedRecord(removeMode, removeCount, e.what(), spectrum));
            else if (step == TStep::Rebin)
                operations.push_back(RebinFailedRecord(o.FRebin, e.what(), spectrum));
        }
        keep();
        return;
    }
    keep();
    if (Processes(o)) facts.FProcessed[index] = KeptFacts(spectrum);
    if (o.FInfo) {
        std::optional<TInfoTimeZero> zero;
        if (zeroNow) {
            // Counted as max_position is: in the data as they stand, except that a shifted
            // spectrum that was not rebinned keeps the position found when it was read.
            const bool asRead = spectrum.FShifted && !rebinned;
            zero = TInfoTimeZero{asRead ? timeZero->FTimeZero : *zeroNow, asRead ? timeZero->FTimeZeroSd : zeroSd};
        }
        if (w.FSpectrum->FData.Length() > 0 || w.FInfoKept == TInfoKept::Nothing)
            KeepInfoLine(w, spectrum, path, o.FData, zero);
        else if (zero)
            AddInfoTimeZero(w, *zero);  // to the line kept when it was read, its counts gone since
    }
    if (o.FMaximaFile) {
        const std::int32_t width = numerics.FFitWidth;
        numerics.FFitWidth = w.FFitWidth;  // a rebinned spectrum's advised width
        try {
            w.X().FMaximaLine = MaximaFileLine(spectrum, numerics);
        } catch (const std::exception& e) {
            w.X().FMaximaError = e.what();
        }
        numerics.FFitWidth = width;
    }
    // Its output file is made now where it can be: the counts are not needed any more.
    if (ahead && ahead->Offer(index, spectrum)) spectrum.FData = TVect();
}

// The checks of one step of the run (after reading, after processing) over every spectrum.
struct TCheckStep {
    const char* FAfter;
    std::vector<TFinding> FFindings;
};

TCheckStep RunChecks(const TBatchOptions& o, const std::vector<TFileWork>& works,
                     const std::vector<TSpectrumFacts>& facts, const char* after, bool processed) {
    // Rebinned spectra are searched with the width advised for their channels.
    const std::int32_t width =
        processed && o.FRebin > 1 && !works.empty() ? works.front().FFitWidth : o.FFitWidth;
    // The typed constants matter where they are written.
    const TCheckSettings settings =
        SessionCheckSettings(width, o.FOutputDir ? &o.FSettings : nullptr);
    return TCheckStep{after, CheckFacts(facts, settings, [&o](std::size_t i) { return SpectrumName(o.FFiles[i]); })};
}

// The files the save will write, read back before it: the findings of what would change.
// ahead: the lengths of the spectra whose counts went with their files made.
TCheckStep ReadBackChecks(const TBatchOptions& o, const std::vector<TFileWork>& works, const TSaveAhead* ahead) {
    std::vector<TSpectrum*> spectra;
    std::optional<std::size_t> length;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const auto& w = works[i];
        spectra.push_back(w.FSpectrum.get());
        lengths.push_back(ahead ? ahead->Length(i) : w.FSpectrum->FData.Length());
        // --resize yes cuts every spectrum to the shortest before writing.
        if (o.FResize && *o.FResize) length = std::min(length.value_or(lengths.back()), lengths.back());
    }
    TOutputSettings settings = o.FSettings;
    settings.FSpectrumLabel = [&o](std::size_t position) {
        return position < o.FFiles.size() ? o.FFiles[position] : std::string();
    };
    return TCheckStep{"saving", CheckReadBack(spectra, o.FSums ? TSaveMode::Sums : TSaveMode::Spectra,
                                              settings, length, lengths)};
}

// The ",\"checks\":[...]" member of a spectrum's --info line: the findings that name it.
std::string InfoChecks(const std::vector<TFinding>& findings, std::size_t index) {
    std::string member;
    for (const auto& f : findings) {
        if (!std::binary_search(f.FSpectra.begin(), f.FSpectra.end(), index)) continue;
        member += member.empty() ? ",\"checks\":[" : ",";
        member += "{\"check\":";
        member += JsonString(CheckName(f.FCheck));
        member += ",\"text\":";
        member += JsonString(f.FText);
        member += '}';
    }
    if (!member.empty()) member += ']';
    return member;
}

void LowerTo(std::atomic<std::size_t>& value, std::size_t candidate) {
    std::size_t current = value.load();
    while (candidate < current && !value.compare_exchange_weak(current, candidate)) {
    }
}

// Reads and processes every file with `jobs` workers, each with its own fit work object. Files
// are taken in command-line order; once a file has failed to read, no later file is read, and
// once a spectrum has failed in processing, no later spectrum is processed, since a run of one
// job would report nothing of them.
void WorkOnFiles(const TBatchOptions& o, std::vector<TFileWork>& works, bool record, TPhase phase,
                 TSaveAhead* ahead, TRunFacts& facts) {
    const std::size_t n = works.size();
    std::atomic<std::size_t> firstProcessFailure{None};
    const auto workOn = [&](std::size_t i, TFileRead* read, TNumerics& numerics) {
        TFileWork& w = works[i];
        try {
            WorkOnFile(o, w, read, i + 1 == n, numerics, firstProcessFailure, i, phase, ahead, record, facts);
        } catch (const std::exception& e) {  // out of memory while preparing a report
            if (!w.FSpectrum) {
                w.X().FReadError = e.what();
            } else {
                w.FProcessed = true;
                w.X().FProcessError = e.what();
            }
        }
        if (w.E().FProcessError) LowerTo(firstProcessFailure, i);
        // Without an output folder nothing reads the counts again: their memory goes now, and
        // without a record the spectrum too; only the record reads the steps' states.
        if (phase != TPhase::Read && !o.FOutputDir && w.FSpectrum) w.FSpectrum->FData = TVect();
        if (phase != TPhase::Read && !record && !o.FOutputDir) w.FSpectrum.reset();
        return !w.E().FReadError;
    };
    if (phase == TPhase::Process) {
        WorkInOrder(n, o.FJobs, o.FFitWidth, [&](std::size_t i, TNumerics& numerics) {
            return workOn(i, nullptr, numerics);
        }, FileWorkCosts(o.FFiles, o.FBinary));
        return;
    }
    // Each file is read, then taken through its steps on its worker; the calling thread only
    // waits, since the run reports once every file is done.
    TFilesRead how;
    how.FKind = o.FBinary ? TFileKind::Binary : TFileKind::Text;
    how.FLeadingBytes = o.FLeadingBytes;
    how.FTrailingBytes = o.FTrailingBytes;
    how.FJobs = o.FJobs;
    how.FFitWidth = o.FFitWidth;
    how.FHash = record;
    ReadFilesInOrder(
        o.FFiles, how, [](std::size_t, TFileRead&) { return true; }, {},
        [&](std::size_t i, TFileRead& read, TNumerics& numerics) { return !workOn(i, &read, numerics); });
}

bool LeaveToExit = false;

// At the end of a run whose process ends next, the works are kept (reachable) for the exit.
struct TLeftToExit {
    std::vector<TFileWork>& FWorks;
    ~TLeftToExit() {
        if (!LeaveToExit) return;
        static std::vector<TFileWork>* left = nullptr;
        left = new (std::nothrow) std::vector<TFileWork>(std::move(FWorks));
        (void)left;
    }
};

int Run(const TBatchOptions& o, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err, std::istream& in) {
    const auto started = std::chrono::system_clock::now();
    const bool record = o.FRecordFile.has_value();
    std::vector<TFileWork> works(o.FFiles.size());
    const TLeftToExit leftToExit{works};
    TRunFacts facts;
    facts.FLoaded.resize(works.size());
    if (Processes(o)) facts.FProcessed.resize(works.size());

    // The record and the maxima file are checked against the inputs before anything is read.
    bool recordRefused = false;  // the record would take the place of a file of the run
    std::optional<TRunFailure> runFilesFailure;
    try {
        CheckRunFiles(o, err, recordRefused);
    } catch (const TRunFailure& f) {
        runFilesFailure = f;
    }
    // The output files made while the batch is read, where they can be.
    const std::unique_ptr<TSaveAhead> ahead = runFilesFailure ? nullptr : MakeSaveAhead(o);
    const bool byTemplate = o.FAlignment == TAlignment::Template;
    if (!runFilesFailure) WorkOnFiles(o, works, record, byTemplate ? TPhase::Read : TPhase::All, ahead.get(), facts);

    // Template alignment, once every file has been read.
    std::optional<TRunFailure> alignmentFailure;
    bool alignmentFailureNamesNoFile = false;
    std::vector<TFinding> alignmentFindings;
    const auto readFine = [&] {
        for (const auto& w : works)
            if (w.E().FReadError || w.E().FSuggestionError) return false;
        return true;
    };
    if (!runFilesFailure && byTemplate && readFine()) {
        std::vector<TPeakExcerpt> peaks;
        peaks.reserve(works.size());
        for (auto& w : works) peaks.push_back(std::move(*w.X().FPeak));
        try {
            const TTemplateAlignment alignment = AlignByTemplate(peaks, o.FJobs);
            TFinding unclear{TCheck::TimeZero, {}, {}};
            std::vector<std::string> names;
            for (std::size_t k = 0; k < works.size(); ++k) {
                works[k].X().FTimeZero = alignment.FTimeZeros[k];
                works[k].X().FTimeZeroOffset = alignment.FCommonOffset;
                names.push_back(works[k].FSpectrum->FName);
                if (!alignment.FTimeZeros[k].FClear) unclear.FSpectra.push_back(k);
            }
            if (!unclear.FSpectra.empty()) {
                unclear.FText = UnclearTimeZeroText(names, unclear.FSpectra);
                alignmentFindings.push_back(std::move(unclear));
            }
            peaks.clear();
            WorkOnFiles(o, works, record, TPhase::Process, ahead.get(), facts);
        } catch (const TAlignmentRefusal& e) {
            alignmentFailureNamesNoFile = !e.FIndex;
            alignmentFailure = TRunFailure{e.FIndex ? o.FFiles[*e.FIndex] : std::string("--align template"), e.what()};
        }
    }

    // Reporting, in the order of the steps of one job.
    std::string stdoutText;
    bool infoReached = false;
    std::size_t readReached = 0, processReached = 0;
    bool suggestionReached = false;
    std::optional<TRunFailure> failure;
    TSaveReport report;
    std::vector<std::string> outputHashes;
    std::optional<std::string> maximaHash;
    std::vector<std::size_t> lengthsBeforeSaving;
    bool namesMade = false;  // the new file names, made once
    // Every finding goes to stderr once; a later step repeats none of the same check that names
    // the same spectra.
    std::vector<TCheckStep> reportedChecks;
    std::vector<TFinding> runFindings;
    bool strictFailure = false;
    const auto reportChecks = [&](TCheckStep step) {
        TCheckStep reported{step.FAfter, {}};
        for (auto& f : step.FFindings) {
            bool seen = false;
            for (const auto& earlier : reportedChecks)
                for (const auto& e : earlier.FFindings)
                    seen = seen || (e.FCheck == f.FCheck && e.FSpectra == f.FSpectra);
            if (seen) continue;
            err << ProgramName << ": check: " << f.FText << '\n';
            if (o.FInfo)
                reported.FFindings.push_back(f);
            else
                reported.FFindings.push_back(std::move(f));  // nothing else reads it
        }
        // --info lists every finding of the run that named the spectrum, each once.
        for (auto& f : step.FFindings) {
            if (!o.FInfo) break;
            const bool listed = std::any_of(runFindings.begin(), runFindings.end(), [&](const TFinding& e) {
                return e.FCheck == f.FCheck && e.FSpectra == f.FSpectra && e.FText == f.FText;
            });
            if (!listed) runFindings.push_back(std::move(f));
        }
        // Differing lengths are left to --resize where it answers the length question.
        const std::size_t count = static_cast<std::size_t>(
            std::count_if(reported.FFindings.begin(), reported.FFindings.end(), [&](const TFinding& f) {
                return !(f.FCheck == TCheck::Lengths && o.FResize);
            }));
        if (!reported.FFindings.empty()) reportedChecks.push_back(std::move(reported));
        if (o.FStrict && count > 0) {
            strictFailure = true;
            throw TRunFailure{"--strict", std::to_string(count) +
                                              (count == 1 ? " finding" : " findings") +
                                              " of the checks; nothing is written"};
        }
    };
    try {
        if (runFilesFailure) throw *runFilesFailure;
        for (std::size_t i = 0; i < works.size(); ++i) {
            const TFileExtras& w = works[i].E();
            const std::string& path = o.FFiles[i];
            ++readReached;
            for (const auto& m : w.FReadNotices) err << MessageLine(path, m);
            if (w.FReadError) {
                // "FILE, line N: PROBLEM" for an error at a line of a text file.
                err << (w.FReadPlace.empty() ? MessageLine(path, *w.FReadError)
                                             : MessageLine(w.FReadPlace, w.FReadProblem));
                throw TRunFailure{path, *w.FReadError, true};
            }
        }
        reportChecks(RunChecks(o, works, facts.FLoaded, "reading", false));
        // Done with, but for the --info lines of spectra not processed.
        if (!o.FInfo || Processes(o)) std::vector<TSpectrumFacts>().swap(facts.FLoaded);
        if (o.FSuggest) {
            suggestionReached = true;
            const TFileWork& last = works.back();
            if (last.E().FSuggestionError) throw TRunFailure{o.FFiles.back(), *last.E().FSuggestionError};
            stdoutText += SuggestionLine(last.E().FSuggestion->FFirstChannel,
                                         last.E().FSuggestion->FLastChannel);
            stdoutText += '\n';
        }
        if (alignmentFailure) throw *alignmentFailure;
        if (!alignmentFindings.empty()) reportChecks(TCheckStep{"alignment", alignmentFindings});
        for (std::size_t i = 0; i < works.size(); ++i) {
            const TFileExtras& w = works[i].E();
            const std::string& path = o.FFiles[i];
            ++processReached;
            for (const auto& m : w.FProcessNotices) err << MessageLine(path, m);
            if (w.FProcessError) throw TRunFailure{path, *w.FProcessError, false, w.FProcessFacts};
        }
        if (Processes(o)) reportChecks(RunChecks(o, works, facts.FProcessed, "processing", true));
        if (!o.FInfo) std::vector<TSpectrumFacts>().swap(facts.FProcessed);
        if (o.FOutputDir) reportChecks(ReadBackChecks(o, works, ahead.get()));
        // The --info lines follow, made from the works as they go out.
        infoReached = o.FInfo;
        if (o.FOutputDir) {
            std::vector<TSpectrum*> spectra;
            for (auto& w : works) spectra.push_back(w.FSpectrum.get());
            namesMade = CheckRunFilesAgainstOutputs(o, spectra, err, recordRefused);
        }
        if (o.FMaximaFile) {
            std::string bytes;
            for (std::size_t i = 0; i < works.size(); ++i) {
                const TFileExtras& w = works[i].E();
                if (w.FMaximaError) throw TRunFailure{o.FFiles[i], *w.FMaximaError};
                bytes += w.FMaximaLine;
            }
            bool written = false;
            try {
                written = WriteRunFile(o, *o.FMaximaFile, bytes, "maxima file", in, err);
            } catch (const std::exception& e) {
                throw TRunFailure{*o.FMaximaFile, e.what()};
            }
            if (record) maximaHash = written ? Sha256Hex(bytes) : std::string();
        }
        if (o.FOutputDir) {
            std::vector<TSpectrum*> spectra;
            for (auto& w : works) {
                spectra.push_back(w.FSpectrum.get());
                lengthsBeforeSaving.push_back(w.FSpectrum->FData.Length());
            }
            TFileObserver observer;
            if (record) {
                observer = [&](const TFileEvent& e, std::string_view content) {
                    outputHashes.push_back(e.FStatus == TFileStatus::Written ? Sha256Hex(content)
                                                                             : std::string());
                };
            }
            SaveBatchOutput(o, spectra, o.FFiles, in, err, report, observer, ahead.get(), namesMade);
        }
    } catch (const TRunFailure& f) {
        failure = f;
        if (!f.FReported) err << MessageLine(f.FFile, f.FMessage, f.FFacts);
    }
    int status = failure ? 1 : 0;

    if (record && !recordRefused) {
        TRunRecord doc(ProgramName, started);
        doc.CommandLine(ProgramName, args);
        doc.WorkingDirectory();
        doc.Settings(SettingsRecord(o));

        const TReadRecord read{o.FBinary, o.FLeadingBytes, o.FTrailingBytes};
        if (readReached == 0) doc.BeginInputs();
        for (std::size_t i = 0; i < readReached; ++i) {
            const TFileWork& w = works[i];
            const std::size_t input = doc.AddInput(o.FFiles[i], w.E().FSha256, read);
            for (const auto& m : w.E().FReadNotices) doc.Notice(input, m);
            if (w.E().FReadError) {
                doc.InputFailed(input, *w.E().FReadError);
                continue;
            }
            doc.InputLoaded(input, w.FSpectrum->FName, w.E().FLoaded);
            doc.InputMeasurement(input, MeasurementRecord(*w.FSpectrum));
            if (w.E().FTimeZero) {
                TJson& fields = doc.InputFields(input);
                fields["time_zero"] = w.E().FTimeZero->FTimeZero;
                fields["time_zero_sd"] = w.E().FTimeZero->FTimeZeroSd;
                fields["time_zero_clear"] = w.E().FTimeZero->FClear;
            }
            if (i < processReached) {
                for (const auto& operation : w.E().FOperations) doc.Operation(input, operation);
                for (const auto& m : w.E().FProcessNotices) doc.Notice(input, m);
            }
            if (i < lengthsBeforeSaving.size() &&
                w.FSpectrum->FData.Length() != lengthsBeforeSaving[i]) {
                doc.Operation(input, ResizeRecord(*w.FSpectrum));
            }
        }
        TJson checks = TJson::array();
        for (const auto& step : reportedChecks)
            for (const auto& f : step.FFindings) checks.push_back(CheckRecord(f, step.FAfter, o.FFiles));
        doc.Checks(std::move(checks));
        if (suggestionReached && works.back().E().FSuggestion)
            doc.Suggestion(works.back().E().FSuggestion->FFirstChannel, works.back().E().FSuggestion->FLastChannel);
        if (maximaHash) doc.MaximaFile(*o.FMaximaFile, *maximaHash);
        if (o.FOutputDir) {
            doc.BeginOutputs();
            for (std::size_t e = 0; e < report.FEvents.size(); ++e) {
                // A file moved into a folder that appeared meanwhile may end up skipped.
                const bool written = report.FEvents[e].FStatus == TFileStatus::Written;
                doc.Output(report.FEvents[e],
                           written && e < outputHashes.size() ? outputHashes[e] : "", o.FSums,
                           o.FFiles);
            }
        }
        doc.Finish(std::chrono::system_clock::now(), status,
                   failure ? std::optional<TRecordError>(
                                 TRecordError{strictFailure || (alignmentFailure && alignmentFailureNamesNoFile &&
                                                               failure->FFile == alignmentFailure->FFile)
                                                  ? std::string()
                                                  : failure->FFile,
                                              failure->FMessage})
                           : std::nullopt);
        try {
            (void)WriteRunFile(o, *o.FRecordFile, doc.Text(), "record", in, err);
        } catch (const std::exception& e) {
            err << MessageLine(*o.FRecordFile, e.what());
            status = 1;
        }
    }
    err.flush();
    if (status != 0) return status;

    out << stdoutText;
    if (infoReached) {
        std::string text;  // a few lines at a time
        for (std::size_t i = 0; i < works.size(); ++i) {
            const std::string line =
                KeptInfoLine(works[i], o.FFiles[i], Processes(o) ? facts.FProcessed[i] : facts.FLoaded[i]);
            const std::string checks = InfoChecks(runFindings, i);
            if (checks.empty()) {
                text += line;
            } else {
                text.append(line, 0, line.size() - 1);  // before its closing brace
                text += checks;
                text += '}';
            }
            text += '\n';
            if (text.size() >= 1 << 16 || i + 1 == works.size()) {
                out << text;
                text.clear();
            }
        }
    }
    out.flush();
    if (!out) {
        err << ProgramName << ": standard output: write failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

void LeaveRunMemoryToExit() { LeaveToExit = true; }

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             std::istream& in, bool stdinIsTerminal) {
    const TParseResult parsed =
        ParseBatchArgs(args, stdinIsTerminal, std::max(1u, std::thread::hardware_concurrency()));
    switch (parsed.FKind) {
        case TParseResult::TKind::Help:
        case TParseResult::TKind::Version:
            out << (parsed.FKind == TParseResult::TKind::Help ? HelpText() : VersionText());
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
        if (parsed.FOptions.FReplay) return RunReplay(parsed.FOptions, out, err, in);
        if (!parsed.FOptions.FFilesFrom) return Run(parsed.FOptions, args, out, err, in);
        TBatchOptions options = parsed.FOptions;
        try {
            ReadFileList(*options.FFilesFrom, in, options.FNull, options.FFiles);
        } catch (const std::exception& e) {
            err << MessageLine(*options.FFilesFrom, e.what());
            return 1;
        }
        if (options.FFiles.empty()) {
            err << ProgramName << ": --files-from: " << *options.FFilesFrom << " names no file\n"
                << UsageText() << "Run '" << ProgramName << " --help' for every option.\n";
            return 2;
        }
        return Run(options, args, out, err, in);
    } catch (const std::exception& e) {
        err << ProgramName << ": " << e.what() << '\n';
        return 1;
    }
}

}  // namespace corvalen::cli

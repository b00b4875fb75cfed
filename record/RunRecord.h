#pragma once
// The record of a run: one JSON document that tells a later reader what a program did: the
// program, the time, the settings that shaped the output, every input file (bytes, loading, each
// operation in order) and every output file (bytes, index, key value, written or skipped, members
// of a sum). The batch program and the window write the same schema through TRunRecord; they only
// feed it what happened.
#include <chrono>
#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Checks.h"
#include "core/Processing.h"
#include "core/Rebin.h"
#include "output/OutputFile.h"
#include "output/OutputSettings.h"
#include "record/JsonText.h"

namespace corvalen {

class TSpectrum;

// UTC time as ISO 8601 text, e.g. 2025-03-14T09:26:53Z.
std::string IsoTime(std::chrono::system_clock::time_point time);

// channels (the last index of FData) and max_position of a spectrum as it stands.
TJson SpectrumState(const TSpectrum& spectrum);

// The operation of a rebinning: {"operation": "rebin", "factor", the channels before and dropped,
// the totals before and after, the dropped counts, "totals_conserved" (after + dropped =
// before), the fit width of the maximum search, the spectrum's binning}, then its state.
TJson RebinRecord(const TRebinResult& result, const TSpectrum& spectrum);

// What an input file said of its measurement: format, live_time, real_time, start,
// input_calibration, input_fwhm (null when unknown).
TJson MeasurementRecord(const TSpectrum& spectrum);

const char* AnswerName(OverwriteAnswer answer);
const char* StatusName(TFileStatus status);

// The settings of a save: mode ("sums" or "spectra"), include_constants, the templates, key
// texts, calibration and FWHM texts, name recognition, root length, sum groups and group size.
TJson SaveSettingsRecord(const TOutputSettings& settings, bool sums);

// How the "[D]" and "[T]" texts of a save are made: date_format "%x", time_format "%X" and
// time_locale, the name of the locale they come from (output/DateTimeText.h).
TJson DateTimeFormatsRecord();

// The settings of a save from the window: the output directory, SaveSettingsRecord, the
// overwrite question ("ask"), the date and time formats (DateTimeFormatsRecord) and the fit width.
TJson WindowSaveSettingsRecord(const TOutputSettings& settings, bool sums, std::string_view folder,
                               std::int32_t fitWidth);

// The window's controls of a session that no operation records, kept with a saved session's
// settings under "window": the texts of "Channel index" and "Leading channels", the "all
// spectra" check boxes of the shift and of the removal, and the alignment and shift mode chosen
// (by AlignmentName and ShiftModeName).
struct TWindowControls {
    std::string FShiftTo = "220";
    std::string FLeadingChannels = "0";
    bool FShiftAll = true;
    bool FRemoveAll = true;
    std::string FAlignment = "parabola";
    std::string FShiftMode = "first-order";
};
void AddWindowControls(TJson& settings, const TWindowControls& controls);

// One finding of the checks: "after" (the step it was found after: "reading", "processing",
// ...), "check" (its CheckName), "text", and "inputs", the input files of the spectra it names
// (inputPaths by the finding's indices).
TJson CheckRecord(const TFinding& finding, std::string_view after,
                  const std::vector<std::string>& inputPaths);

// One output file: name, path, status, index, key value, SHA-256 of the bytes written (empty:
// nothing was written), the question and its answer; for a sum its group and the input files it
// holds, for a single spectrum its input file. inputPaths are the input files of the saved list.
TJson OutputRecord(const TFileEvent& event, const std::string& sha256, bool sums,
                   const std::vector<std::string>& inputPaths);

// The operations on one spectrum as the record lists them, each with the spectrum's state after
// it (SpectrumState): a shift done or refused, channels removed (mode 0 leading, 1 narrow) or
// refused, and the resize of a save's length question.
// A shift from a given position (e.g. a template time zero) tells it, and one of another mode
// than the first-order estimate its mode.
TJson ShiftRecord(std::int32_t target, const TShiftResult& result, const TSpectrum& spectrum,
                  std::optional<double> position = std::nullopt,
                  TShiftMode mode = TShiftMode::FirstOrder);
TJson ShiftFailedRecord(std::int32_t target, std::string_view message, const TSpectrum& spectrum);
TJson RemoveChannelsRecord(int mode, std::int32_t count, const TSpectrum& spectrum);
TJson RemoveChannelsFailedRecord(int mode, std::int32_t count, std::string_view message,
                                 const TSpectrum& spectrum);
TJson ResizeRecord(const TSpectrum& spectrum);
// A rebinning by factor that failed with message.
TJson RebinFailedRecord(std::int32_t factor, std::string_view message, const TSpectrum& spectrum);

// The settings of a corvalen-batch run as its record lists them.
struct TBatchRunSettings {
    bool FBinary = false;
    std::int32_t FLeadingBytes = 0;
    std::int32_t FTrailingBytes = 0;
    std::optional<std::int32_t> FShiftTo;
    std::optional<std::int32_t> FRemoveLeading;
    std::optional<std::int32_t> FNarrowTo;
    std::int32_t FFitWidth = 60;
    std::int32_t FRebin = 1;
    bool FInfo = false;
    bool FData = false;
    bool FSuggest = false;
    std::optional<std::string> FMaximaFile;
    std::optional<std::string> FOutputDir;
    bool FStrict = false;
    unsigned FJobs = 1;
    const char* FAlignment = nullptr;  // with FShiftMode, named unless both are the defaults
    const char* FShiftMode = nullptr;
    // With an output folder:
    const TOutputSettings* FOutput = nullptr;
    bool FSums = false;
    std::optional<bool> FResize;
    const char* FOverwrite = "no";  // "ask", "yes", "no"
};
TJson BatchSettingsRecord(const TBatchRunSettings& settings);

// How an input file was read.
struct TReadRecord {
    bool FBinary = false;
    std::int32_t FLeadingBytes = 0;   // binary files only
    std::int32_t FTrailingBytes = 0;  // binary files only
};

// The failure that ended a run: the file it concerns (empty: none, written as null) and the
// message.
struct TRecordError {
    std::string FFile;
    std::string FMessage;
};

class TRunRecord {
public:
    // "program", "version", "started" and "finished" open the document.
    TRunRecord(std::string_view program, std::chrono::system_clock::time_point started);

    // A top-level field, placed after those set before it ("command_line", "settings", ...);
    // setting a field again keeps its place. The first input puts "inputs" in place, the first
    // output (or BeginOutputs) "outputs" and "summary".
    void Set(std::string_view key, TJson value);
    TJson& Field(std::string_view key);

    // "inputs" in its place, empty (a run that read no file).
    void BeginInputs();
    // Inputs, by the index AddInput returns.
    std::size_t AddInput(std::string_view path, const std::optional<std::string>& sha256,
                         const TReadRecord& read);
    void InputFailed(std::size_t input, std::string_view message);
    // The spectrum's name and its SpectrumState right after loading.
    void InputLoaded(std::size_t input, std::string_view name, TJson loaded);
    // The MeasurementRecord of the loaded spectrum, placed after "loaded".
    void InputMeasurement(std::size_t input, TJson measurement);
    void Operation(std::size_t input, TJson operation);
    void Notice(std::size_t input, std::string_view text);
    // The SHA-256 of an input whose digest was not known when it was added.
    void InputHash(std::size_t input, const std::string& sha256);
    bool HasInputHash(std::size_t input) const;
    // More fields of an input, after its notices.
    TJson& InputFields(std::size_t input);
    std::size_t InputCount() const { return FInputs.size(); }

    // Output files, in the order handled.
    void BeginOutputs();
    void Output(const TFileEvent& event, const std::string& sha256, bool sums,
                const std::vector<std::string>& inputPaths);

    // The fields of a batch run: its command line (the program's name, then args), the working
    // directory, the suggested channel range, the maxima file written and the checks' findings
    // (CheckRecord entries).
    void CommandLine(std::string_view program, const std::vector<std::string>& args);
    void WorkingDirectory();
    void Suggestion(std::int64_t leadingChannels, std::int64_t lastChannel);
    void MaximaFile(std::string_view path, const std::string& sha256);
    void Checks(TJson findings);
    // The settings that shaped the run (BatchSettingsRecord, WindowSaveSettingsRecord).
    void Settings(TJson settings);

    // "finished", then "exit_status" (when given) and "error" at the end.
    void Finish(std::chrono::system_clock::time_point finished, std::optional<int> exitStatus,
                const std::optional<TRecordError>& error);

    // The document as written: two-space indents and a final line end.
    std::string Text() const;

private:
    struct TInput {
        TJson FHead;                      // path, sha256, kind, leading and trailing bytes
        std::optional<std::string> FError;
        bool FLoaded = false;
        std::string FName;
        TJson FState;
        TJson FMeasurement = TJson::object();
        TJson FOperations = TJson::array();
        TJson FNotices = TJson::array();
        TJson FFields = TJson::object();
    };
    TJson FDocument = TJson::object();
    std::vector<TInput> FInputs;
    TJson FOutputs = TJson::array();
    std::size_t FWritten = 0, FSkipped = 0, FFailed = 0;
};

// The name of a window record: corvalen-record-YYYYMMDD-HHMMSS.json of the local time given,
// and for the n-th try after the first (n >= 1) corvalen-record-YYYYMMDD-HHMMSS-(n+1).json.
std::string RecordFileName(const std::tm& localTime, unsigned attempt);

// Writes text as a new file in directory, named RecordFileName(localTime, 0), or the next free
// try when that name is taken: the file appears whole and never replaces another. Returns the
// path written. Throws CorvalenError on failure.
std::string WriteNewRecordFile(const std::string& directory, const std::tm& localTime,
                               std::string_view text);

}  // namespace corvalen

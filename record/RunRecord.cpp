/*
 * Builds the JSON record of a run and writes it to disk. Free functions each turn one result or
 * group of settings into a JSON value, and TRunRecord collects these values. Top-level fields go
 * straight into FDocument, while inputs and outputs wait in FInputs and FOutputs until Text puts
 * them together. AddInput has to come before the calls that take an input's index, as it hands
 * that index out. WriteNewRecordFile takes finished text and saves it under a name not yet in use.
 */
#include "record/RunRecord.h"

#include "output/DateTimeText.h"
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "core/Version.h"
#include "output/OutputDir.h"

namespace corvalen {

// Gives UTC to the second, marked by the final Z. gmtime_r fills the local struct rather than a
// buffer shared between threads, and the 20 characters of a four-digit year fit the array.
std::string IsoTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

// The operation records below merge this in last, so each tells the state of the spectrum as it
// stood when the record was built. Call them after the operation, not before it.
TJson SpectrumState(const TSpectrum& spectrum) {
    return TJson{{"channels", ChannelCount(spectrum.FData)},
                 {"max_position", spectrum.FMaxPosition}};
}

TJson MeasurementRecord(const TSpectrum& spectrum) {
    const TMeasurement& m = spectrum.FMeasurement;
    // An absent value becomes null rather than a missing key, so the record has the same keys
    // whatever the input told.
    const auto optional = [](const std::optional<double>& v) { return v ? TJson(*v) : TJson(nullptr); };
    return TJson{{"format", FormatName(m.FFormat)},
                 {"live_time", optional(m.FLiveTime)},
                 {"real_time", optional(m.FRealTime)},
                 {"start", m.FStart.empty() ? TJson(nullptr) : TJson(m.FStart)},
                 {"input_calibration", optional(m.FInputCalibration)},
                 {"input_fwhm", optional(m.FInputFwhm)}};
}

const char* AnswerName(OverwriteAnswer answer) {
    switch (answer) {
        case OverwriteAnswer::Yes:
            return "Yes";
        case OverwriteAnswer::No:
            return "No";
        case OverwriteAnswer::NoToAll:
            return "No to All";
        case OverwriteAnswer::YesToAll:
            return "Yes to All";
        case OverwriteAnswer::Cancel:
            return "Cancel";
    }
    // A value that matches no case is recorded as a cancel, not as a consent to overwrite.
    return "Cancel";
}

const char* StatusName(TFileStatus status) {
    switch (status) {
        case TFileStatus::Written:
            return "written";
        case TFileStatus::Skipped:
            return "skipped";
        case TFileStatus::Failed:
            return "failed";
    }
    // A value that matches no case counts as failed, so it never reads as a written file.
    return "failed";
}

// ReadSaveSettings looks these values up by key. A key renamed on one side alone gives no error
// there: the reader quietly takes its default.
TJson SaveSettingsRecord(const TOutputSettings& s, bool sums) {
    TJson record{
        {"mode", sums ? "sums" : "spectra"},
        {"include_constants", s.FIncludeConstants},
        {"title_format", JsonText(s.FTitleFormat)},
        {"file_name_format", JsonText(s.FFileNameFormat)},
        {"sum_file_name_format", JsonText(s.FSumFileNameFormat)},
        {"key_init", JsonText(s.FKeyInit)},
        {"key_step", JsonText(s.FKeyStep)},
        {"calibration", JsonText(s.FCalibration)},
        {"fwhm", JsonText(s.FFwhm)},
        {"constants_from_input", s.FConstantsFromInput},
        {"recognize_names", s.FAutoRecon},
        {"root_length", s.FRootLength},
        {"sum_groups", s.FSumGroups},
        {"group_size", s.FGroupsSize},
    };
    // Left out for LT; the reader then keeps the starting value of the setting.
    if (s.FWriteAs != TWriteAs::LT) record["write_as"] = WriteAsName(s.FWriteAs);
    return record;
}

TJson RebinFailedRecord(std::int32_t factor, std::string_view message, const TSpectrum& spectrum) {
    TJson operation{{"operation", "rebin"}, {"factor", factor}};
    // ReadStep marks a step as failed by this key, so a refused operation must have it and a
    // successful one must not.
    operation["error"] = JsonText(message);
    operation.update(SpectrumState(spectrum));
    return operation;
}

// totals_conserved is an exact comparison with no tolerance: 997 counts after and 3 dropped
// against 1000 before gives true, while 996 and 3 gives false.
TJson RebinRecord(const TRebinResult& r, const TSpectrum& spectrum) {
    TJson operation{{"operation", "rebin"},
                    {"factor", r.FFactor},
                    {"channels_before", r.FChannelsBefore},
                    {"dropped_channels", r.FDroppedChannels},
                    {"total_before", r.FTotalBefore},
                    {"total_after", r.FTotalAfter},
                    {"dropped_counts", r.FDroppedCounts},
                    {"totals_conserved", r.FTotalAfter + r.FDroppedCounts == r.FTotalBefore},
                    {"fit_width", r.FFitWidth},
                    {"binning", spectrum.FBinning}};
    operation.update(SpectrumState(spectrum));
    return operation;
}

// %x and %X print differently from one locale to another, so the locale's name is recorded beside
// them; the formats alone would not tell how a date was written.
TJson DateTimeFormatsRecord() {
    return TJson{{"date_format", "%x"},
                 {"time_format", "%X"},
                 {"time_locale", JsonText(UserTimeLocaleName())}};
}

TJson ShiftRecord(std::int32_t target, const TShiftResult& result, const TSpectrum& spectrum,
                  std::optional<double> position, TShiftMode mode) {
    TJson operation{{"operation", "shift"},
                    {"target_channel", target},
                    {"chosen_channel", result.FChosenChannel},
                    {"offset", result.FOffset},
                    {"far_vertex", result.FFarVertex}};
    // Optional parts are added just when they tell something: no position when none was given, and
    // no shift_mode for FirstOrder, where ReadStep falls back to its default name.
    if (position) operation["position"] = *position;
    if (mode != TShiftMode::FirstOrder) operation["shift_mode"] = ShiftModeName(mode);
    // update overwrites a key that is already there and appends the others, so the state follows
    // the fields of the operation.
    operation.update(SpectrumState(spectrum));
    return operation;
}

TJson ShiftFailedRecord(std::int32_t target, std::string_view message, const TSpectrum& spectrum) {
    TJson operation{{"operation", "shift"}, {"target_channel", target}};
    operation["error"] = JsonText(message);
    operation.update(SpectrumState(spectrum));
    return operation;
}

// ReadStep takes mode back as FMode and count as FValue: mode 0 removes leading channels, mode 1
// narrows.
TJson RemoveChannelsRecord(int mode, std::int32_t count, const TSpectrum& spectrum) {
    TJson operation{{"operation", "remove_channels"}, {"mode", mode}, {"count", count}};
    operation.update(SpectrumState(spectrum));
    return operation;
}

TJson RemoveChannelsFailedRecord(int mode, std::int32_t count, std::string_view message,
                                 const TSpectrum& spectrum) {
    TJson operation{{"operation", "remove_channels"}, {"mode", mode}, {"count", count}};
    operation["error"] = JsonText(message);
    operation.update(SpectrumState(spectrum));
    return operation;
}

TJson ResizeRecord(const TSpectrum& spectrum) {
    // length comes from the data's Length(), while the "channels" merged in below comes from
    // ChannelCount. ReadStep reads back length.
    TJson operation{{"operation", "resize"}, {"length", spectrum.FData.Length()}};
    operation.update(SpectrumState(spectrum));
    return operation;
}

namespace {

template <typename T>
TJson OptionalValue(const std::optional<T>& value) {
    // Null keeps the key in the record, so an option that was not given is still visible;
    // OptionalInt reads it as absent.
    return value ? TJson(*value) : TJson(nullptr);
}

}  // namespace

// ReadRunRecord rebuilds the steps of a batch from these values, so shift_to, remove_leading,
// narrow_to and rebin decide which steps a replay makes.
TJson BatchSettingsRecord(const TBatchRunSettings& o) {
    TJson settings{
        {"kind", o.FBinary ? "binary" : "text"},
        {"leading_bytes", o.FLeadingBytes},
        {"trailing_bytes", o.FTrailingBytes},
        {"shift_to", OptionalValue(o.FShiftTo)},
        {"remove_leading", OptionalValue(o.FRemoveLeading)},
        {"narrow_to", OptionalValue(o.FNarrowTo)},
        {"fit_width", o.FFitWidth},
        {"rebin", o.FRebin},
        {"info", o.FInfo},
        {"data", o.FData},
        {"suggest", o.FSuggest},
        {"maxima_file", o.FMaximaFile ? JsonText(*o.FMaximaFile) : TJson(nullptr)},
        {"output_directory", o.FOutputDir ? JsonText(*o.FOutputDir) : TJson(nullptr)},
        {"strict", o.FStrict},
        {"jobs", o.FJobs},
    };
    // The two names are written together or not at all; without them the reader keeps the defaults
    // of TRecordedStep.
    if (o.FAlignment && o.FShiftMode) {
        settings["alignment"] = o.FAlignment;
        settings["shift_mode"] = o.FShiftMode;
    }
    // The save's keys are added just for a run that has both a folder and output settings. They
    // include "mode", one of the two signs by which ReadRunRecord sets FSaves. The folder written
    // above stays, as the merged settings have no key of that name.
    if (o.FOutputDir && o.FOutput) {
        settings.update(SaveSettingsRecord(*o.FOutput, o.FSums));
        // Null means the choice was not given, which differs from "no": the reader leaves FResize
        // empty for null and sets it to false for "no".
        settings["resize"] = o.FResize ? TJson(*o.FResize ? "yes" : "no") : TJson(nullptr);
        settings["overwrite"] = o.FOverwrite;
        settings.update(DateTimeFormatsRecord());
    }
    return settings;
}

void TRunRecord::CommandLine(std::string_view program, const std::vector<std::string>& args) {
    // array() is spelled out so that a lone program name still makes a list. The arguments go
    // through NameElement because they may hold paths that are not valid UTF-8.
    TJson commandLine = TJson::array({std::string(program)});
    for (const auto& a : args) commandLine.push_back(NameElement(a));
    Set("command_line", std::move(commandLine));
}

void TRunRecord::WorkingDirectory() {
    // With an error code the lookup does not throw when the folder is gone; the record then says
    // null and the run goes on.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    Set("working_directory", ec ? TJson(nullptr) : NameElement(cwd.string()));
}

void TRunRecord::Suggestion(std::int64_t leadingChannels, std::int64_t lastChannel) {
    Set("suggestion", TJson{{"leading_channels", leadingChannels}, {"last_channel", lastChannel}});
}

// An empty hash means the file was not written: "sha256" becomes null and "kept" is added.
void TRunRecord::MaximaFile(std::string_view path, const std::string& sha256) {
    TJson maxima = TJson::object();
    SetName(maxima, "path", path);
    maxima["sha256"] = sha256.empty() ? TJson(nullptr) : TJson(sha256);
    if (sha256.empty()) maxima["kept"] = true;  // an existing file stayed
    Set("maxima_file", std::move(maxima));
}

void TRunRecord::Checks(TJson findings) { Set("checks", std::move(findings)); }

void TRunRecord::Settings(TJson settings) { Set("settings", std::move(settings)); }

// The folder is set first and the other groups are merged after it, which gives the order of the
// keys. The "mode" that SaveSettingsRecord adds makes ReadRunRecord see a save.
TJson WindowSaveSettingsRecord(const TOutputSettings& settings, bool sums, std::string_view folder,
                               std::int32_t fitWidth) {
    TJson recorded{{"output_directory", NameElement(folder)}};
    recorded.update(SaveSettingsRecord(settings, sums));
    recorded["overwrite"] = "ask";
    recorded.update(DateTimeFormatsRecord());
    recorded["fit_width"] = fitWidth;
    return recorded;
}

// The controls sit in an object of their own because they are texts as typed, while the batch
// keeps a number under the same key "shift_to" one level up. Calling this again replaces the
// earlier object.
void AddWindowControls(TJson& settings, const TWindowControls& controls) {
    settings["window"] = TJson{{"shift_to", JsonText(controls.FShiftTo)},
                               {"leading_channels", JsonText(controls.FLeadingChannels)},
                               {"shift_all", controls.FShiftAll},
                               {"remove_all", controls.FRemoveAll},
                               {"alignment", controls.FAlignment},
                               {"shift_mode", controls.FShiftMode}};
}

// FSpectra holds indices into inputPaths. An index past the end gives null instead of being
// dropped, so the list keeps one entry for each spectrum of the finding.
TJson CheckRecord(const TFinding& finding, std::string_view after,
                  const std::vector<std::string>& inputPaths) {
    TJson inputs = TJson::array();
    for (std::size_t i : finding.FSpectra)
        inputs.push_back(i < inputPaths.size() ? NameElement(inputPaths[i]) : TJson(nullptr));
    return TJson{{"after", after},
                 {"check", CheckName(finding.FCheck)},
                 {"text", JsonText(finding.FText)},
                 {"inputs", std::move(inputs)}};
}

TJson OutputRecord(const TFileEvent& event, const std::string& sha256, bool sums,
                   const std::vector<std::string>& inputPaths) {
    TJson record = TJson::object();
    // name and path are set before the rest is merged, so that their "_bytes" keys, where needed,
    // stand right after them.
    SetName(record, "name", event.FFileName);
    SetName(record, "path", event.FPath);
    record.update(TJson{
        {"status", StatusName(event.FStatus)},
        {"index", event.FIndex},
        {"key_value", event.FKeyValue ? TJson(*event.FKeyValue) : TJson(nullptr)},
        {"sha256", sha256.empty() ? TJson(nullptr) : TJson(sha256)},
        {"bytes", event.FStatus == TFileStatus::Written ? TJson(event.FBytes) : TJson(nullptr)},
        {"asked", event.FAsked},
        {"answer_state", AnswerName(event.FDecision)},
    });
    // Three forms: a sum has its group key and a list of inputs, a file of many spectra has the
    // list alone, and a file of one spectrum has a single "input".
    if (sums) {
        SetName(record, "group_key", event.FGroupKey);
        TJson members = TJson::array();
        for (std::size_t m : event.FMembers) {
            members.push_back(m < inputPaths.size() ? NameElement(inputPaths[m]) : TJson(nullptr));
        }
        record["inputs"] = std::move(members);
    } else if (!event.FMembers.empty()) {
        // A file of many spectra.
        TJson members = TJson::array();
        for (std::size_t m : event.FMembers)
            members.push_back(m < inputPaths.size() ? JsonText(inputPaths[m]) : TJson(nullptr));
        record["inputs"] = std::move(members);
    } else if (event.FPosition.value_or(event.FIndex) < inputPaths.size()) {
        // FPosition is used when set, otherwise FIndex. With FPosition 4 and FIndex 2 the fifth
        // path is recorded. If the index is past the end, the key is left out.
        SetName(record, "input", inputPaths[event.FPosition.value_or(event.FIndex)]);
    }
    if (event.FLargestMove) record["largest_rounding_move"] = *event.FLargestMove;
    if (event.FStatus == TFileStatus::Failed) record["error"] = JsonText(event.FMessage);
    return record;
}

TRunRecord::TRunRecord(std::string_view program, std::chrono::system_clock::time_point started) {
    FDocument["program"] = std::string(program);
    FDocument["version"] = Version;
    FDocument["started"] = IsoTime(started);
    // Null holds the place of "finished" near the top until Finish fills it in; a text made
    // earlier shows the run as not finished.
    FDocument["finished"] = nullptr;
}

// Setting a key again replaces its value but keeps its place in the document.
void TRunRecord::Set(std::string_view key, TJson value) { Field(key) = std::move(value); }

// Creates the key with null when it is missing. The ordered object keeps its members in a vector,
// so adding another key may move them: use the reference before the next Set or Field.
TJson& TRunRecord::Field(std::string_view key) { return FDocument[std::string(key)]; }

void TRunRecord::BeginInputs() {
    // Claims the place of "inputs" in the key order. Text writes the list just when this key
    // exists, so a run with no inputs shows an empty list after this call.
    if (!FDocument.contains("inputs")) FDocument["inputs"] = TJson::array();
}

// Returns the position in FInputs that the other input calls take. The hash may be left empty here
// and given later through InputHash. For a text file the byte counts are recorded as 0, whatever
// read holds.
std::size_t TRunRecord::AddInput(std::string_view path, const std::optional<std::string>& sha256,
                                 const TReadRecord& read) {
    if (!FDocument.contains("inputs")) FDocument["inputs"] = TJson::array();
    TInput input;
    input.FHead = TJson::object();
    SetName(input.FHead, "path", path);
    input.FHead.update(TJson{{"sha256", sha256 ? TJson(*sha256) : TJson(nullptr)},
                             {"kind", read.FBinary ? "binary" : "text"},
                             {"leading_bytes", read.FBinary ? read.FLeadingBytes : 0},
                             {"trailing_bytes", read.FBinary ? read.FTrailingBytes : 0}});
    FInputs.push_back(std::move(input));
    return FInputs.size() - 1;
}

void TRunRecord::InputFailed(std::size_t input, std::string_view message) {
    // at() throws std::out_of_range for an index AddInput did not give. A recorded error wins in
    // Text, even over an input already marked as loaded.
    FInputs.at(input).FError = std::string(message);
}

void TRunRecord::InputLoaded(std::size_t input, std::string_view name, TJson loaded) {
    TInput& in = FInputs.at(input);
    // Without this flag Text leaves out the name, state, measurement and operations, even if they
    // were set.
    in.FLoaded = true;
    in.FName = std::string(name);
    in.FState = std::move(loaded);
}

void TRunRecord::InputMeasurement(std::size_t input, TJson measurement) {
    FInputs.at(input).FMeasurement = std::move(measurement);
}

void TRunRecord::Operation(std::size_t input, TJson operation) {
    FInputs.at(input).FOperations.push_back(std::move(operation));
}

void TRunRecord::Notice(std::size_t input, std::string_view text) {
    FInputs.at(input).FNotices.push_back(std::string(text));
}

void TRunRecord::InputHash(std::size_t input, const std::string& sha256) {
    // The key exists since AddInput, so a hash that comes late still stands in its usual place.
    FInputs.at(input).FHead["sha256"] = sha256;
}

bool TRunRecord::HasInputHash(std::size_t input) const {
    // On a const object, operator[] needs the key to exist; AddInput guarantees that by writing
    // null when there is no hash.
    return !FInputs.at(input).FHead["sha256"].is_null();
}

TJson& TRunRecord::InputFields(std::size_t input) { return FInputs.at(input).FFields; }

void TRunRecord::BeginOutputs() {
    // Output calls this each time, so the test keeps a second call from moving or resetting
    // anything. The placeholders fix the places of "outputs" and "summary"; Text puts the real
    // values in.
    if (FDocument.contains("outputs")) return;
    FDocument["outputs"] = TJson::array();
    FDocument["summary"] = nullptr;
}

void TRunRecord::Output(const TFileEvent& event, const std::string& sha256, bool sums,
                        const std::vector<std::string>& inputPaths) {
    BeginOutputs();
    FOutputs.push_back(OutputRecord(event, sha256, sums, inputPaths));
    // The counters feed the summary that Text writes, so they must change together with FOutputs.
    switch (event.FStatus) {
        case TFileStatus::Written:
            ++FWritten;
            break;
        case TFileStatus::Skipped:
            ++FSkipped;
            break;
        case TFileStatus::Failed:
            ++FFailed;
            break;
    }
}

void TRunRecord::Finish(std::chrono::system_clock::time_point finished,
                        std::optional<int> exitStatus, const std::optional<TRecordError>& error) {
    FDocument["finished"] = IsoTime(finished);
    // The key is absent when no exit status is given, while "error" below is written in both
    // cases, as null for a run without one.
    if (exitStatus) FDocument["exit_status"] = *exitStatus;
    if (!error) {
        FDocument["error"] = nullptr;
        return;
    }
    TJson recorded = TJson::object();
    if (error->FFile.empty())
        recorded["file"] = nullptr;
    else
        SetName(recorded, "file", error->FFile);
    recorded["message"] = JsonText(error->FMessage);
    FDocument["error"] = std::move(recorded);
}

std::string TRunRecord::Text() const {
    // Works on a copy, so the record can be turned into text during the run and again after more
    // calls.
    TJson doc = FDocument;
    if (doc.contains("inputs")) {
        TJson inputs = TJson::array();
        for (const TInput& in : FInputs) {
            TJson input = in.FHead;
            // An input with neither an error nor the loaded flag gets just its head, notices and
            // extra fields.
            if (in.FError) {
                input["error"] = JsonText(*in.FError);
            } else if (in.FLoaded) {
                SetName(input, "name", in.FName);
                input["loaded"] = in.FState;
                // The measurement's fields are placed directly in the input, next to its name, not
                // in an object of their own.
                for (const auto& [key, value] : in.FMeasurement.items()) input[key] = value;
                input["operations"] = in.FOperations;
            }
            input["notices"] = in.FNotices;
            // Merged last, so a field set through InputFields replaces an earlier one of the same
            // key.
            for (const auto& [key, value] : in.FFields.items()) input[key] = value;
            inputs.push_back(std::move(input));
        }
        doc["inputs"] = std::move(inputs);
    }
    if (doc.contains("outputs")) {
        doc["outputs"] = FOutputs;
        doc["summary"] =
            TJson{{"written", FWritten}, {"skipped", FSkipped}, {"failed", FFailed}};
    }
    // dump throws on a string that is not valid UTF-8. Paths, names and messages therefore have to
    // pass through SetName, NameElement or JsonText before they are stored.
    return doc.dump(2) + "\n";
}

std::string RecordFileName(const std::tm& localTime, unsigned attempt) {
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &localTime);
    std::string name = "corvalen-record-" + std::string(stamp, n);
    // The first attempt has no number and the next one ends in -2, so attempt 1 gives "-2.json"
    // and attempt 2 gives "-3.json".
    if (attempt > 0) name += "-" + std::to_string(attempt + 1);
    return name + ".json";
}

std::string WriteNewRecordFile(const std::string& directory, const std::tm& localTime,
                               std::string_view text) {
    // The whole text is written ahead as a file of the folder without a name (or under a
    // temporary name the signal clean-up and the next save's sweep know), then given the first
    // free record name without replacing anything, so two saves in one second never replace
    // each other's record and no other file is ever replaced.
    TOutputDir dir(directory);
    TOutputDir::TPrepared file = dir.Prepare(text, {});
    constexpr unsigned tries = 1000;
    // Both ends count, so up to 1001 names are tried before giving up.
    for (unsigned attempt = 0; attempt <= tries; ++attempt) {
        const std::string name = RecordFileName(localTime, attempt);
        switch (dir.Commit(file, name)) {
            case TOutputDir::TCommit::Written:
                dir.Sync();
                return dir.PathOf(name);
            case TOutputDir::TCommit::Exists:
                // Goes on with the outer loop: the same prepared file is offered again under the
                // next name, with no need to write the text twice.
                continue;
            case TOutputDir::TCommit::NotDone:
                // The prepared file is gone: the text is written the ordinary way, again
                // without replacing.
                for (; attempt <= tries; ++attempt) {
                    const std::string free = RecordFileName(localTime, attempt);
                    if (dir.Put(free, text, {}, false) == TOutputDir::TPut::Written) {
                        dir.Sync();
                        return dir.PathOf(free);
                    }
                }
                break;
        }
        // The break inside the switch leaves just the switch; this one ends the outer loop, so the
        // failure goes on to the throw.
        break;
    }
    // Reached when no name could be used. Success returns from inside the loops, so the caller
    // gets either the path of a written record or this exception.
    throw CorvalenError(msg::FileAccessDenied);
}

}  // namespace corvalen

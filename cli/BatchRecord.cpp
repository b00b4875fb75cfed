#include "cli/BatchRecord.h"

#include <ctime>

#include "cli/JsonText.h"
#include "core/TSpectrum.h"

namespace corvalen::cli {

TJson JsonText(std::string_view bytes) { return TJson(TextAsUtf8(bytes)); }

std::string IsoTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

TJson SpectrumState(const TSpectrum& spectrum) {
    return TJson{{"channels", ChannelCount(spectrum.FData)},
                 {"max_position", spectrum.FMaxPosition}};
}

namespace {

template <typename T>
TJson OptionalValue(const std::optional<T>& value) {
    return value ? TJson(*value) : TJson(nullptr);
}

const char* OverwriteName(TOverwriteMode mode) {
    switch (mode) {
        case TOverwriteMode::Ask:
            return "ask";
        case TOverwriteMode::Yes:
            return "yes";
        case TOverwriteMode::No:
            return "no";
    }
    return "no";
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
    return "failed";
}

}  // namespace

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
    return "Cancel";
}

TJson SettingsRecord(const TBatchOptions& o) {
    const TOutputSettings& s = o.FSettings;
    TJson settings{
        {"kind", o.FBinary ? "binary" : "text"},
        {"leading_bytes", o.FLeadingBytes},
        {"trailing_bytes", o.FTrailingBytes},
        {"shift_to", OptionalValue(o.FShiftTo)},
        {"remove_leading", OptionalValue(o.FRemoveLeading)},
        {"narrow_to", OptionalValue(o.FNarrowTo)},
        {"fit_width", o.FFitWidth},
        {"info", o.FInfo},
        {"data", o.FData},
        {"suggest", o.FSuggest},
        {"maxima_file", o.FMaximaFile ? JsonText(*o.FMaximaFile) : TJson(nullptr)},
        {"output_directory", o.FOutputDir ? JsonText(*o.FOutputDir) : TJson(nullptr)},
        {"strict", o.FStrict},
        {"jobs", o.FJobs},
    };
    if (o.FOutputDir) {
        settings["mode"] = o.FSums ? "sums" : "spectra";
        settings["include_constants"] = s.FIncludeConstants;
        settings["title_format"] = JsonText(s.FTitleFormat);
        settings["file_name_format"] = JsonText(s.FFileNameFormat);
        settings["sum_file_name_format"] = JsonText(s.FSumFileNameFormat);
        settings["key_init"] = JsonText(s.FKeyInit);
        settings["key_step"] = JsonText(s.FKeyStep);
        settings["calibration"] = JsonText(s.FCalibration);
        settings["fwhm"] = JsonText(s.FFwhm);
        settings["recognize_names"] = s.FAutoRecon;
        settings["root_length"] = s.FRootLength;
        settings["sum_groups"] = s.FSumGroups;
        settings["group_size"] = s.FGroupsSize;
        settings["resize"] = o.FResize ? TJson(*o.FResize ? "yes" : "no") : TJson(nullptr);
        settings["overwrite"] = OverwriteName(o.FOverwrite);
        settings["date_format"] = "YYYY-MM-DD";
        settings["time_format"] = "HH:MM:SS";
    }
    return settings;
}

TJson OutputRecord(const TFileEvent& event, const std::string& sha256, bool sums,
                   const std::vector<std::string>& inputPaths) {
    TJson record{
        {"name", JsonText(event.FFileName)},
        {"path", JsonText(event.FPath)},
        {"status", StatusName(event.FStatus)},
        {"index", event.FIndex},
        {"key_value", event.FKeyValue ? TJson(*event.FKeyValue) : TJson(nullptr)},
        {"sha256", sha256.empty() ? TJson(nullptr) : TJson(sha256)},
        {"bytes", event.FStatus == TFileStatus::Written ? TJson(event.FBytes) : TJson(nullptr)},
        {"asked", event.FAsked},
        {"answer_state", AnswerName(event.FStateAfter)},
    };
    if (sums) {
        record["group_key"] = JsonText(event.FGroupKey);
        TJson members = TJson::array();
        for (std::size_t m : event.FMembers) {
            members.push_back(m < inputPaths.size() ? JsonText(inputPaths[m]) : TJson(nullptr));
        }
        record["inputs"] = std::move(members);
    } else if (event.FIndex < inputPaths.size()) {
        record["input"] = JsonText(inputPaths[event.FIndex]);
    }
    if (event.FStatus == TFileStatus::Failed) record["error"] = JsonText(event.FMessage);
    return record;
}

}  // namespace corvalen::cli

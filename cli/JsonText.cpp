/*
 * Builds JSON Lines text by plain string appending, with names, strings and numbers formatted by
 * the helpers of record/JsonText.h. An info line is a head, which opens the object, followed by a
 * tail, which closes it, so neither part is valid JSON alone. The tail made from a spectrum first
 * gathers its values into TInfoFields and hands them to the overload that does the writing. Time
 * zero members are spliced into a finished line afterwards.
 */
#include "cli/JsonText.h"

#include "core/TSpectrum.h"
#include "record/JsonText.h"

namespace corvalen::cli {

std::string InfoLine(const TSpectrum& spectrum, std::string_view file, bool withData) {
    std::string line = InfoLineHead(spectrum.FName, file);
    line += InfoLineTail(spectrum, withData);
    return line;
}

std::string InfoLineHead(std::string_view name, std::string_view file) {
    std::string line(1, '{');
    // NameMember's text begins with the separating comma, which must go after the opening brace;
    // the file member keeps its own.
    line += NameMember("name", name).substr(1);
    line += NameMember("file", file);
    return line;
}

std::string InfoLineTail(const TSpectrum& spectrum, bool withData) {
    const TMeasurement& m = spectrum.FMeasurement;
    // Filled by position, so the order must match TInfoFields. The string views and the data
    // pointer refer into the spectrum, which must outlive fields.
    TInfoFields fields{ChannelCount(spectrum.FData), spectrum.FMaxPosition, spectrum.FShifted, {},
                       spectrum.FOldTitle, m.FFormat, m.FLiveTime, m.FRealTime, m.FStart,
                       m.FInputCalibration, m.FInputFwhm, withData ? &spectrum.FData : nullptr};
    fields.FHeader.assign(spectrum.FHeader.begin(), spectrum.FHeader.end());
    return InfoLineTail(fields);
}

std::string InfoLineTail(const TInfoFields& fields) {
    const std::size_t length = fields.FData ? fields.FData->Length() : 0;
    std::string line;
    // Only a capacity guess: 1000 elements reserve 8064 bytes, and longer text still grows the
    // string.
    line.reserve(fields.FData ? 64 + length * 8 : 256);
    line += ",\"channels\":";
    line += std::to_string(fields.FChannels);
    line += ",\"max_position\":";
    line += JsonNumber(fields.FMaxPosition);
    // WithTimeZero searches for this exact text, so both must change together.
    line += ",\"shifted\":";
    line += fields.FShifted ? "true" : "false";
    line += ",\"header\":[";
    for (std::size_t i = 0; i < fields.FHeader.size(); ++i) {
        if (i > 0) line += ',';
        line += JsonString(fields.FHeader[i]);
    }
    line += "],\"old_title\":";
    line += JsonString(fields.FOldTitle);
    const auto optional = [&](const char* name, const std::optional<double>& value) {
        line += name;
        line += value ? JsonNumber(*value) : std::string("null");
    };
    line += ",\"format\":\"";
    line += FormatName(fields.FFormat);
    line += '"';
    optional(",\"live_time\":", fields.FLiveTime);
    optional(",\"real_time\":", fields.FRealTime);
    line += ",\"start\":";
    line += fields.FStart.empty() ? std::string("null") : JsonString(fields.FStart);
    optional(",\"input_calibration\":", fields.FInputCalibration);
    optional(",\"input_fwhm\":", fields.FInputFwhm);
    if (fields.FData) {
        line += ",\"data\":[";
        for (std::size_t i = 0; i < length; ++i) {
            if (i > 0) line += ',';
            line += JsonNumber((*fields.FData)[i]);
        }
        line += ']';
    }
    line += '}';
    return line;
}

std::string WithTimeZero(std::string infoLine, const TInfoTimeZero& timeZero) {
    // Inside a JSON string a quote is escaped, so the first ,"shifted": is the member.
    const std::size_t at = infoLine.find(",\"shifted\":");
    // A line without the member comes back unchanged.
    if (at == std::string::npos) return infoLine;
    const std::string members = ",\"time_zero\":" + JsonNumber(timeZero.FTimeZero) +
                                ",\"time_zero_sd\":" + JsonNumber(timeZero.FTimeZeroSd);
    // The insertion goes before the comma of shifted, so the new members need a leading comma but
    // no trailing one.
    infoLine.insert(at, members);
    return infoLine;
}

std::string SuggestionLine(long long leadingChannels, long long lastChannel) {
    return "{\"leading_channels\":" + std::to_string(leadingChannels) +
           ",\"last_channel\":" + std::to_string(lastChannel) + "}";
}

}  // namespace corvalen::cli

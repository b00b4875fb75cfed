#pragma once
// --record FILE: one JSON document that tells a later reader what a batch run did: the program,
// the time, the command line, the settings that shaped the output, every input file (bytes,
// loading, each operation in order) and every output file (bytes, index, key value, written or
// skipped, members of a sum).
#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/BatchOptions.h"
#include "output/OutputFile.h"

namespace corvalen {
class TSpectrum;
}

namespace corvalen::cli {

using TJson = nlohmann::ordered_json;

// A text of the run (bytes) as a JSON string: UTF-8 as it is, anything else as Latin-1.
TJson JsonText(std::string_view bytes);

// UTC time as ISO 8601 text, e.g. 2025-03-14T09:26:53Z.
std::string IsoTime(std::chrono::system_clock::time_point time);

// channels (the last index of FData) and max_position of a spectrum as it stands.
TJson SpectrumState(const TSpectrum& spectrum);

// What the input file said of its measurement: format, live_time, real_time, start,
// input_calibration, input_fwhm (null when unknown).
TJson MeasurementRecord(const TSpectrum& spectrum);

// The options that shaped the run and its files.
TJson SettingsRecord(const TBatchOptions& options);

const char* AnswerName(OverwriteAnswer answer);

// One output file: name, path, status, index, key value, SHA-256 of the bytes written (null
// when nothing was written), the question and its answer; for a sum its group and the input
// files it holds, for a single spectrum its input file.
TJson OutputRecord(const TFileEvent& event, const std::string& sha256, bool sums,
                   const std::vector<std::string>& inputPaths);

}  // namespace corvalen::cli

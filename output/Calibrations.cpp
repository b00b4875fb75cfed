/*
 * Keeps a list of calibration texts in a binary file of eight-byte doubles. Loading turns the
 * records into short number texts and falls back to a default entry, so the list it returns has at
 * least one item. Saving first puts the current text on top of the caller's list, then encodes the
 * entries that parse as numbers and hands the bytes to the atomic writer.
 */
#include "output/Calibrations.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "output/OutputFile.h"
#include "output/OutputSettings.h"

namespace corvalen {

namespace {

constexpr std::size_t RecordSize = 8;

double DecodeRecord(const std::array<unsigned char, RecordSize>& bytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = RecordSize; i-- > 0;) bits = (bits << 8) | bytes[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Least significant byte first, whatever the byte order of the machine, as DecodeRecord expects:
// 1.0 becomes six zero bytes, then F0 3F.
void EncodeRecord(double value, std::string& out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (std::size_t i = 0; i < RecordSize; ++i) {
        out.push_back(static_cast<char>(bits & 0xFF));
        bits >>= 8;
    }
}

}  // namespace

std::string CalibrationsPath(const std::string& exeDir, const std::string& userDataDir) {
    if (!exeDir.empty() && ::access(exeDir.c_str(), W_OK) == 0)
        return JoinOutputPath(exeDir, CalibrationsFileName);
    std::error_code ignored;
    std::filesystem::create_directories(userDataDir, ignored);
    return JoinOutputPath(userDataDir, CalibrationsFileName);
}

TCalibrationLoad LoadCalibrations(const std::string& path) {
    TCalibrationLoad load;
    bool failed = false;
    std::error_code error;
    // A folder can open as a stream on Linux, so it is ruled out before the open.
    if (std::filesystem::is_directory(path, error)) {
        failed = true;
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            failed = true;
        } else {
            try {
                std::array<unsigned char, RecordSize> record{};
                while (load.FItems.size() < MaxStoredCalibrations &&
                       file.read(reinterpret_cast<char*>(record.data()), RecordSize))
                    load.FItems.push_back(FormatGeneral5(DecodeRecord(record)));
                // A short rest at the end is no entry; anything else stopping the reads is a
                // read error.
                failed = file.bad();
            } catch (const std::exception&) {
                failed = true;
            }
            // A file shorter than one record is no failure: it gives the default entry without a
            // message.
            if (!failed && load.FItems.empty()) load.FItems.emplace_back(DefaultCalibration);
        }
    }
    if (failed) {
        load.FMessage = msg::MissingCalibrations;
        load.FItems.emplace_back(DefaultCalibration);
    }
    return load;
}

std::optional<std::string> SaveCalibrations(std::vector<std::string>& items,
                                            const std::string& current, const std::string& path) {
    // Only the first match goes. The erase invalidates the iterator, so the loop must end there.
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (AsciiKeyEquals(*it, current)) {
            items.erase(it);
            break;
        }
    }
    items.insert(items.begin(), current);

    // An entry that is no number stays in the list but not in the file.
    bool failed = false;
    std::string bytes;
    std::size_t stored = 0;
    for (const std::string& item : items) {
        // The limit counts stored numbers, so a text that is no number takes no place in the file.
        // StrToFloat throws before EncodeRecord runs, so bytes holds whole records only.
        if (stored == MaxStoredCalibrations) break;
        try {
            EncodeRecord(StrToFloat(item), bytes);
            ++stored;
        } catch (const CorvalenError&) {
            failed = true;
        }
    }
    try {
        WriteFileAtomically(path, bytes);
    } catch (const CorvalenError&) {
        failed = true;
    }
    if (failed) return std::string(msg::CalibrationsNotWritten);
    return std::nullopt;
}

}  // namespace corvalen

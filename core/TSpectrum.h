#pragma once
// One spectrum of a batch: channel data read from one file, its names, header lines,
// old title and the position of its maximum.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TVect.h"

namespace corvalen {

class TNumerics;
class TSpectrum;

enum class TFileKind { Text, Binary };

// The kind of file a spectrum was read from.
enum class TFormat { LT, Spe, Chn, Mca, TwoColumn, Binary };

// The kind's short name as the batch program and the record print it: "lt", "spe", "chn",
// "mca", "two-column", "binary".
const char* FormatName(TFormat format) noexcept;

// What the file states about the measurement; unknown values stay empty.
struct TMeasurement {
    TFormat FFormat = TFormat::LT;
    std::optional<double> FLiveTime;          // seconds
    std::optional<double> FRealTime;          // seconds
    std::string FStart;                       // ISO 8601 date and time; empty when unknown
    std::optional<double> FInputCalibration;  // LT inputs with three header lines: line 1
    std::optional<double> FInputFwhm;         // and line 3
};

// What the core cannot show itself goes through this interface, supplied by the caller
// (message boxes in the window, stderr in the batch program).
class TNotices {
public:
    virtual ~TNotices() = default;
    // The binary reader failed on fileName ("Processing binary file failed!"); reading goes on.
    virtual void BinaryFileFailed(const std::string& fileName) = 0;
    // A shift found the vertex more than one channel from the chosen channel ("cc").
    virtual void FarVertex(const TSpectrum& spectrum) = 0;
};

// Notices that are dropped (tests, tools).
TNotices& SilentNotices();

// Notices kept as their message texts ("Processing binary file failed!", "cc") in the order
// they came, for a caller that shows them later (after work on other threads, in file order).
class TCollectingNotices final : public TNotices {
public:
    explicit TCollectingNotices(std::vector<std::string>& messages) : FMessages(messages) {}
    void BinaryFileFailed(const std::string& fileName) override;
    void FarVertex(const TSpectrum& spectrum) override;

private:
    std::vector<std::string>& FMessages;
};

class TSpectrum {
public:
    // An empty spectrum: no data, no names (used for copies and by tests).
    TSpectrum() = default;

    // Reads fileName as the given kind, sets FName and FMaxPosition. Throws CorvalenError
    // when the file cannot be read as text, or when the maximum search fails.
    TSpectrum(const std::string& fileName, TFileKind kind, std::int32_t leadingBytes,
              std::int32_t trailingBytes, TNumerics& numerics, TNotices& notices);

    // Header lines, all of FData, FOldTitle and FMaxPosition of source; names stay empty,
    // FShifted false. No maximum search.
    static std::unique_ptr<TSpectrum> CreateCopy(const TSpectrum& source);

    // FData[i] += other.FData[i] over the indices both have (index 0 included); the length
    // of this spectrum's data never changes. A sum beyond the range of doubles throws
    // "Floating point overflow".
    void AddData(const TSpectrum& other);
    // FData becomes a copy of other's data, length included; no other field changes.
    void CopyData(const TSpectrum& other);

    // The readers, used by the constructor on a new spectrum.
    // The text open reads a file by its content (ReadByContent in Readers.h): a binary .Chn
    // spectrum, a multichannel-analyser export ("$SPEC_ID:"), an .mca text ("<<PMCA
    // SPECTRUM>>"), two-column text (channel and count), otherwise the line rules of LT
    // spectra. Each kind fills FData, FHeader, FOldTitle and FMeasurement; a malformed file of
    // a recognised kind raises an error naming the file and the place.
    void LoadText(const std::string& fileName);
    // The same over bytes in memory; fileName only names the file in error messages.
    void LoadTextBytes(std::string_view bytes, std::string_view fileName = {});
    // The raw reader of "Open binaries", no detection (FMeasurement says Binary): raw 32-bit
    // little-endian counts between leadingBytes and trailingBytes; every failure, a negative
    // count among them, is a BinaryFileFailed notice and never an error.
    void LoadBinary(const std::string& fileName, std::int32_t leadingBytes,
                    std::int32_t trailingBytes, TNotices& notices);

    bool FShifted = false;
    std::string FName;
    std::string FTitle;
    std::string FNewFileName;
    std::string FOldTitle;
    double FMaxPosition = 0.0;
    TVect FData;
    // How many channels of the file each channel of FData sums (RebinSpectrum); the calibration
    // is written this many times the typed (or the file's) one.
    std::int32_t FBinning = 1;
    std::vector<std::string> FHeader;
    TMeasurement FMeasurement;
};

// The spectrum name of a path: without directory (up to the last "/"; on Windows also "\"
// and ":") and without the extension (from the last "." on).
std::string SpectrumName(std::string_view path);

}  // namespace corvalen

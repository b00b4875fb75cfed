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

// How the maximum search decided: the channel d that won, the range it searched (from the
// steepest rise to the steepest fall) and whether d's parabola carried the -1 marker. A
// channel of 0 means that no search is known (the position was set by other means).
struct TMaximumSearch {
    std::int32_t FChannel = 0;
    std::int32_t FRise = 0;  // FMaxSlopeIndex
    std::int32_t FFall = 0;  // FMinSlopeIndex
    bool FMarked = false;
    std::int64_t FChannels = 0;  // the channels searched, 1 to FChannels
};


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
    // What the reader found doubtful in the file, each naming the file and the line ("x.dat:
    // line 517 ('100,5') read as the title: a channel may be missing"); the checks report them.
    std::vector<std::string> FReadNotes;
};

// What the core cannot show itself goes through this interface, supplied by the caller
// (message boxes in the window, stderr in the batch program).
class TNotices {
public:
    virtual ~TNotices() = default;
    // The binary reader failed on fileName ("Processing binary file failed!"); reading goes on.
    virtual void BinaryFileFailed(const std::string& fileName) = 0;
    // The same with what the reader knows of the cause ("trailing byte count -40 is negative");
    // by default the plain notice.
    virtual void BinaryFileRefused(const std::string& fileName, const std::string& facts) {
        (void)facts;
        BinaryFileFailed(fileName);
    }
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
    // "Processing binary file failed! (FACTS)".
    void BinaryFileRefused(const std::string& fileName, const std::string& facts) override;
    void FarVertex(const TSpectrum& spectrum) override;

private:
    std::vector<std::string>& FMessages;
};

class TSpectrum {
public:
    // An empty spectrum: no data, no names (used for copies and by tests).
    TSpectrum() = default;

    // Reads fileName as the given kind, sets FName and FMaxPosition. Throws CorvalenError
    // when the file cannot be read as text, or when the maximum search fails; a path that is
    // no regular file is refused first, of either kind (CheckRegularFile).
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
    TMaximumSearch FMaxSearch;  // how the search found FMaxPosition
    TVect FData;
    // How many channels of the file each channel of FData sums (RebinSpectrum); the calibration
    // is written this many times the typed (or the file's) one.
    std::int32_t FBinning = 1;
    std::vector<std::string> FHeader;
    TMeasurement FMeasurement;
};

// Throws TReadError "<fileName>: is a directory" or "<fileName>: not a regular file (a FIFO)"
// (a socket, a character device, a block device) for a path that exists and is no regular file
// (links followed); nothing for a regular file or a path that cannot be looked at (the open
// that follows reports it).
void CheckRegularFile(const std::string& fileName);

// The file name of a path, without its directory (as read notes and open errors name a file).
std::string_view NoteFileName(std::string_view path);

// The spectrum name of a path: without directory (up to the last "/"; on Windows also "\"
// and ":") and without the extension (from the last "." on).
std::string SpectrumName(std::string_view path);

}  // namespace corvalen

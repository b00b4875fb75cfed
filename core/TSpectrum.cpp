/*
 * Loads one spectrum from a text or binary file and keeps its counts with the position of its
 * maximum. The constructor refuses a path that is no regular file, fills the data, then searches
 * it for the maximum, so the load must come first. Text is read whole, handed to the content
 * readers and fails by exceptions; the binary reader decodes in chunks and reports an unreadable
 * file through the caller's notices object.
 */
#include "TSpectrum.h"

#include <array>
#include <cmath>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvalenError.h"
#include "Readers.h"
#include "TNumerics.h"
#include "Utilities.h"

namespace corvalen {

namespace {

// BinaryFileRefused needs no override: the base version forwards to BinaryFileFailed, which drops
// the notice here.
class TSilentNotices final : public TNotices {
public:
    void BinaryFileFailed(const std::string&) override {}
    void FarVertex(const TSpectrum&) override {}
};

// The whole file as bytes; throws the file error of the platform.
std::string ReadWholeFile(const std::string& fileName) {
    errno = 0;
    const int fd = ::open(fileName.c_str(), O_RDONLY);
    if (fd < 0) throw CorvalenError(FileErrorMessage(errno));
    struct TClose {
        int FFd;
        ~TClose() { ::close(FFd); }
    } closer{fd};
    std::string bytes;
    bool failed = false;
    int error = 0;
    try {
        // The size the file has now is read straight into place; whatever follows (a file that
        // grows while it is read) is added until the end of the file.
        struct stat status {};
        // The size is only a first guess: when it is 0, 2^40 or more, or not that of a regular
        // file, bytes stays empty and the second loop reads everything in 64 KiB pieces.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
            static_cast<std::uintmax_t>(status.st_size) < (std::uintmax_t{1} << 40))
            bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t have = 0;
        bool atEnd = false;
        while (have < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (got <= 0) {
                failed = got < 0;
                error = errno;
                atEnd = true;
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        // Drops the unread tail when the file ended early: with 1000 bytes expected and 600 read,
        // 400 filler zeros go.
        bytes.resize(have);
        char buffer[1 << 16];
        while (!atEnd) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                failed = got < 0;
                error = errno;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(msg::OutOfMemory);
    }
    if (failed) throw CorvalenError(FileErrorMessage(error != 0 ? error : EIO));
    return bytes;
}


}  // namespace

TNotices& SilentNotices() {
    static TSilentNotices notices;
    return notices;
}

void TCollectingNotices::BinaryFileFailed(const std::string&) { FMessages.push_back(msg::BinaryFailed); }
void TCollectingNotices::BinaryFileRefused(const std::string&, const std::string& facts) {
    FMessages.push_back(facts.empty() ? std::string(msg::BinaryFailed)
                                      : std::string(msg::BinaryFailed) + " (" + facts + ")");
}

// Called before the text open because opening a FIFO for reading can wait until some process opens
// it for writing.
void CheckRegularFile(const std::string& fileName) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(fileName, ec);
    if (ec) return;
    const char* problem = nullptr;
    switch (status.type()) {
        case std::filesystem::file_type::regular:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none:
            return;
        case std::filesystem::file_type::directory: problem = "is a directory"; break;
        case std::filesystem::file_type::fifo: problem = "not a regular file (a FIFO)"; break;
        case std::filesystem::file_type::socket: problem = "not a regular file (a socket)"; break;
        case std::filesystem::file_type::character: problem = "not a regular file (a character device)"; break;
        case std::filesystem::file_type::block: problem = "not a regular file (a block device)"; break;
        default: problem = "not a regular file"; break;
    }
    throw TReadError(FileLineMessage(fileName, 0, problem), fileName, 0, "", problem);
}
void TCollectingNotices::FarVertex(const TSpectrum&) { FMessages.push_back(msg::FarVertex); }

const char* FormatName(TFormat format) noexcept {
    switch (format) {
        case TFormat::LT: return "lt";
        case TFormat::Spe: return "spe";
        case TFormat::Chn: return "chn";
        case TFormat::Mca: return "mca";
        case TFormat::TwoColumn: return "two-column";
        case TFormat::Binary: return "binary";
    }
    return "lt";
}

std::string_view NoteFileName(std::string_view path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    // The result points into the caller's text and must not outlive it; a path ending in a slash
    // gives an empty name.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string SpectrumName(std::string_view path) {
    // The directory goes first so that its dots do not count: "run.1/a" gives "a", "x/a.b.chn"
    // gives "a.b", and ".chn" gives an empty name.
    path = NoteFileName(path);
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return std::string(path);
}

TSpectrum::TSpectrum(const std::string& fileName, TFileKind kind, std::int32_t leadingBytes,
                     std::int32_t trailingBytes, TNumerics& numerics, TNotices& notices) {
    FName = SpectrumName(fileName);
    CheckRegularFile(fileName);
    if (kind == TFileKind::Text)
        LoadTextBytes(ReadWholeFile(fileName), fileName);  // checked just above
    else
        LoadBinary(fileName, leadingBytes, trailingBytes, notices);
    // Runs even after a binary load that only sent a notice, on whatever FData then holds,
    // possibly no elements.
    const TMaximumFound found = LocateMaximum(*this, numerics);
    FMaxPosition = found.FPosition;
    FMaxSearch = found.FSearch;
}

std::unique_ptr<TSpectrum> TSpectrum::CreateCopy(const TSpectrum& source) {
    auto copy = std::make_unique<TSpectrum>();
    copy->FHeader = source.FHeader;
    // The copied array gets a stamp of its own, so results tied to the source's stamp do not pass
    // for the copy's.
    copy->FData = source.FData;
    copy->FOldTitle = source.FOldTitle;
    copy->FMaxPosition = source.FMaxPosition;
    copy->FBinning = source.FBinning;
    copy->FMaxSearch = source.FMaxSearch;
    return copy;
}

void TSpectrum::AddData(const TSpectrum& other) {
    const std::size_t common = std::min(FData.Length(), other.FData.Length());
    double* mine = FData.Data();
    const double* theirs = other.FData.Data();
    bool finite = true;
    for (std::size_t i = 0; i < common; ++i) {
        mine[i] = mine[i] + theirs[i];
        // Also turns false when an input was already infinite or NaN. The throw waits for the end
        // of the loop, when the sums are already stored.
        finite = finite && std::isfinite(mine[i]);
    }
    if (!finite) throw CorvalenError(msg::Overflow);
}

void TSpectrum::CopyData(const TSpectrum& other) {
    // Assignment drops the stamp even for the same object; skipping a self-copy keeps it.
    if (this != &other) FData = other.FData;
}

void TSpectrum::LoadText(const std::string& fileName) {
    CheckRegularFile(fileName);
    LoadTextBytes(ReadWholeFile(fileName), fileName);
}

void TSpectrum::LoadTextBytes(std::string_view bytes, std::string_view fileName) {
    ReadByContent(*this, bytes, fileName);
}

void TSpectrum::LoadBinary(const std::string& fileName, std::int32_t leadingBytes,
                           std::int32_t trailingBytes, TNotices& notices) {
    // Reset first, so a load that stops early still says Binary and keeps nothing of an earlier
    // measurement.
    FMeasurement = TMeasurement{};
    FMeasurement.FFormat = TFormat::Binary;
    // A negative count places the data region outside the file.
    if (leadingBytes < 0 || trailingBytes < 0) {
        const bool leading = leadingBytes < 0;
        notices.BinaryFileRefused(fileName, std::string(leading ? "leading" : "trailing") + " byte count " +
                                               std::to_string(leading ? leadingBytes : trailingBytes) +
                                               " is negative");
        return;
    }
    // A directory opens for reading here, with a size that means nothing: it is no file.
    std::error_code notADirectory;
    std::ifstream file;
    if (!std::filesystem::is_directory(fileName, notADirectory)) file.open(fileName, std::ios::binary);
    if (!file.is_open()) {
        notices.BinaryFileFailed(fileName);
        return;
    }
    // Each early return leads to the common close and notice below; lack of memory leaves as a
    // CorvalenError instead.
    const bool ok = [&]() -> bool {
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        if (!file || size < 0) return false;
        // 64-bit arithmetic, so two large 32-bit counts cannot overflow it. A region of 0 is valid
        // and gives no channels; a negative one fails before FData is touched.
        const std::int64_t region = static_cast<std::int64_t>(size) - leadingBytes - trailingBytes;
        if (region < 0) return false;
        // Whole counts only: 4102 bytes with 4 leading and 0 trailing leave 4098, so 1024 counts,
        // and the last 2 bytes are ignored.
        const std::int64_t count = region / 4;
        try {
            // Starting from an empty array makes SetLength zero every element, so no old value
            // survives where the read stops short. The extra element is index 0, which is no
            // channel.
            FData = TVect();
            FData.SetLength(static_cast<std::size_t>(count) + 1);
        } catch (const std::bad_alloc&) {
            throw CorvalenError(msg::OutOfMemory);
        } catch (const std::length_error&) {
            throw CorvalenError(msg::OutOfMemory);
        }
        file.seekg(leadingBytes, std::ios::beg);
        if (!file) return false;

        unsigned char buffer[1 << 16];
        std::int64_t k = 1;
        while (k <= count) {
            // The buffer holds 16384 counts; the last round asks only for the remainder, so
            // trailing bytes are not read as counts.
            const std::int64_t wanted = std::min<std::int64_t>(count - k + 1, sizeof buffer / 4);
            file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(wanted * 4));
            const std::int64_t got = static_cast<std::int64_t>(file.gcount()) / 4;
            double* data = FData.Data();
            for (std::int64_t v = 0; v < got; ++v) {
                const unsigned char* b = buffer + 4 * v;
                // Built byte by byte, so the machine's byte order does not matter: 2C 01 00 00
                // gives 300, and FF FF FF FF gives -1 through the signed cast.
                const std::uint32_t u = static_cast<std::uint32_t>(b[0]) |
                                        static_cast<std::uint32_t>(b[1]) << 8 |
                                        static_cast<std::uint32_t>(b[2]) << 16 |
                                        static_cast<std::uint32_t>(b[3]) << 24;
                data[k + v] = static_cast<double>(static_cast<std::int32_t>(u));
            }
            k += got;
            // Channels from k on stay 0, and the length still follows the size found at the start.
            if (got < wanted) {
                // The file ended: not a failure. A read error is one.
                return !file.bad();
            }
        }
        return true;
    }();
    // A short read leaves the end and fail flags set. Clearing them lets fail() below speak for
    // the close alone; the read's outcome is already in ok.
    file.clear();
    file.close();
    if (!ok || file.fail()) notices.BinaryFileFailed(fileName);
}

}  // namespace corvalen

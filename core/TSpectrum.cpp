#include "TSpectrum.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>
#include <stdexcept>

#include "CorvalenError.h"
#include "Numbers.h"
#include "TNumerics.h"
#include "Utilities.h"

namespace corvalen {

namespace {

class TSilentNotices final : public TNotices {
public:
    void BinaryFileFailed(const std::string&) override {}
    void FarVertex(const TSpectrum&) override {}
};

inline bool IsDelimiter(char c) { return c == ' ' || c == '\t'; }

constexpr const char* OutOfMemory = "Out of memory";

// The whole file as bytes; throws the file error of the platform.
std::string ReadWholeFile(const std::string& fileName) {
    errno = 0;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) throw CorvalenError(FileErrorMessage(errno));
    std::string bytes;
    try {
        char buffer[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
            bytes.append(buffer, got);
            if (got < sizeof buffer) break;
        }
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        throw CorvalenError(OutOfMemory);
    } catch (const std::length_error&) {
        std::fclose(file);
        throw CorvalenError(OutOfMemory);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) throw CorvalenError(FileErrorMessage(error != 0 ? error : EIO));
    return bytes;
}

}  // namespace

TNotices& SilentNotices() {
    static TSilentNotices notices;
    return notices;
}

std::string SpectrumName(std::string_view path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return std::string(path);
}

TSpectrum::TSpectrum(const std::string& fileName, TFileKind kind, std::int32_t leadingBytes,
                     std::int32_t trailingBytes, TNumerics& numerics, TNotices& notices) {
    FName = SpectrumName(fileName);
    if (kind == TFileKind::Text)
        LoadText(fileName);
    else
        LoadBinary(fileName, leadingBytes, trailingBytes, notices);
    FMaxPosition = FindMaximum(*this, numerics);
}

std::unique_ptr<TSpectrum> TSpectrum::CreateCopy(const TSpectrum& source) {
    auto copy = std::make_unique<TSpectrum>();
    copy->FHeader = source.FHeader;
    copy->FData = source.FData;
    copy->FOldTitle = source.FOldTitle;
    copy->FMaxPosition = source.FMaxPosition;
    return copy;
}

void TSpectrum::AddData(const TSpectrum& other) {
    const std::size_t common = std::min(FData.Length(), other.FData.Length());
    double* mine = FData.Data();
    const double* theirs = other.FData.Data();
    for (std::size_t i = 0; i < common; ++i) mine[i] = mine[i] + theirs[i];
}

void TSpectrum::CopyData(const TSpectrum& other) {
    if (this != &other) FData = other.FData;
}

void TSpectrum::LoadText(const std::string& fileName) { LoadTextBytes(ReadWholeFile(fileName)); }

void TSpectrum::LoadTextBytes(std::string_view bytes) {
    // Character 26 ends the file as its physical end does.
    const std::size_t eof = bytes.find('\x1a');
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);

    std::vector<double> values;
    try {
        values.reserve(bytes.size() / 8 + 2);
        values.push_back(0.0);  // element 0 is not a channel
        const char* const text = bytes.data();
        const std::size_t size = bytes.size();
        std::size_t pos = 0;
        while (pos < size) {
            // A line ends at a carriage return, a carriage return with line feed, or a line
            // feed alone.
            std::size_t end = pos;
            while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
            const std::size_t lineStart = pos;
            const std::size_t lineEnd = end;
            if (end < size && text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
                pos = end + 2;
            else
                pos = end < size ? end + 1 : size;

            std::size_t i = lineStart;
            while (i < lineEnd && IsDelimiter(text[i])) ++i;
            if (i == lineEnd) continue;  // no field
            std::size_t fieldStart = i;
            while (i < lineEnd && !IsDelimiter(text[i])) ++i;
            std::size_t fieldEnd = i;
            while (i < lineEnd && IsDelimiter(text[i])) ++i;
            const std::string_view line(text + lineStart, lineEnd - lineStart);

            if (i == lineEnd && FHeader.size() < 3) {
                double value = 0.0;
                if (ReadTextValue(std::string_view(text + fieldStart, fieldEnd - fieldStart), value))
                    FHeader.push_back(FormatGeneral15(value));
                else
                    FOldTitle = std::string(line);
                continue;
            }
            for (;;) {
                double value = 0.0;
                if (!ReadTextValue(std::string_view(text + fieldStart, fieldEnd - fieldStart), value)) {
                    FOldTitle = std::string(line);
                    break;
                }
                values.push_back(value);
                if (i == lineEnd) break;
                fieldStart = i;
                while (i < lineEnd && !IsDelimiter(text[i])) ++i;
                fieldEnd = i;
                while (i < lineEnd && IsDelimiter(text[i])) ++i;
            }
        }
    } catch (const std::bad_alloc&) {
        throw CorvalenError(OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(OutOfMemory);
    }
    if (values.size() == 1) throw CorvalenError(msg::NoNumbers);
    values.shrink_to_fit();
    FData = TVect(std::move(values));
}

void TSpectrum::LoadBinary(const std::string& fileName, std::int32_t leadingBytes,
                           std::int32_t trailingBytes, TNotices& notices) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) {
        notices.BinaryFileFailed(fileName);
        return;
    }
    const bool ok = [&]() -> bool {
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        if (!file || size < 0) return false;
        const std::int64_t region = static_cast<std::int64_t>(size) - leadingBytes - trailingBytes;
        if (region < 0) return false;
        const std::int64_t count = region / 4;
        try {
            FData = TVect();
            FData.SetLength(static_cast<std::size_t>(count) + 1);
        } catch (const std::bad_alloc&) {
            throw CorvalenError(OutOfMemory);
        } catch (const std::length_error&) {
            throw CorvalenError(OutOfMemory);
        }
        if (leadingBytes < 0) return false;
        file.seekg(leadingBytes, std::ios::beg);
        if (!file) return false;

        unsigned char buffer[1 << 16];
        std::int64_t k = 1;
        while (k <= count) {
            const std::int64_t wanted = std::min<std::int64_t>(count - k + 1, sizeof buffer / 4);
            file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(wanted * 4));
            const std::int64_t got = static_cast<std::int64_t>(file.gcount()) / 4;
            double* data = FData.Data();
            for (std::int64_t v = 0; v < got; ++v) {
                const unsigned char* b = buffer + 4 * v;
                const std::uint32_t u = static_cast<std::uint32_t>(b[0]) |
                                        static_cast<std::uint32_t>(b[1]) << 8 |
                                        static_cast<std::uint32_t>(b[2]) << 16 |
                                        static_cast<std::uint32_t>(b[3]) << 24;
                data[k + v] = static_cast<double>(static_cast<std::int32_t>(u));
            }
            k += got;
            if (got < wanted) {
                // The file ended: not a failure. A read error is one.
                return !file.bad();
            }
        }
        return true;
    }();
    file.clear();
    file.close();
    if (!ok || file.fail()) notices.BinaryFileFailed(fileName);
}

}  // namespace corvalen

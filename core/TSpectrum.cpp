#include "TSpectrum.h"

#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <filesystem>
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

enum TCharClass : unsigned char { Other, Delimiter, LineEnd };

constexpr auto CharClasses = [] {
    std::array<unsigned char, 256> table{};
    table[' '] = Delimiter;
    table['\t'] = Delimiter;
    table['\r'] = LineEnd;
    table['\n'] = LineEnd;
    return table;
}();

inline unsigned char CharClass(char c) { return CharClasses[static_cast<unsigned char>(c)]; }

// The whole file as bytes; throws the file error of the platform.
std::string ReadWholeFile(const std::string& fileName) {
    errno = 0;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) throw CorvalenError(FileErrorMessage(errno));
    std::string bytes;
    try {
        std::error_code ignored;
        const auto size = std::filesystem::file_size(fileName, ignored);
        if (!ignored && size < (std::uintmax_t{1} << 40)) bytes.reserve(static_cast<std::size_t>(size));
        char buffer[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
            bytes.append(buffer, got);
            if (got < sizeof buffer) break;
        }
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        std::fclose(file);
        throw CorvalenError(msg::OutOfMemory);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) throw CorvalenError(FileErrorMessage(error != 0 ? error : EIO));
    return bytes;
}


// The lines of a text, with the line ends of the text reader.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : FText(text) {}
    bool Next(std::string_view& line) {
        if (FPos >= FText.size()) return false;
        std::size_t end = FPos;
        while (end < FText.size() && CharClass(FText[end]) != LineEnd) ++end;
        line = FText.substr(FPos, end - FPos);
        if (end < FText.size() && FText[end] == '\r' && end + 1 < FText.size() && FText[end + 1] == '\n')
            FPos = end + 2;
        else
            FPos = end < FText.size() ? end + 1 : FText.size();
        ++FNumber;
        return true;
    }
    std::size_t Number() const { return FNumber; }  // of the line read last, from 1

private:
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FNumber = 0;
};

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && CharClass(line.front()) == Delimiter) line.remove_prefix(1);
    while (!line.empty() && CharClass(line.back()) == Delimiter) line.remove_suffix(1);
    return line;
}

bool IsSectionLine(std::string_view line) {
    const std::string_view t = Trimmed(line);
    return !t.empty() && t.front() == '$';
}

bool IsAnalyserExport(std::string_view bytes) {
    TLineReader lines(bytes);
    std::string_view line;
    while (lines.Next(line)) {
        const std::string_view t = Trimmed(line);
        if (!t.empty()) return t == "$SPEC_ID:";
    }
    return false;
}

bool ParseIndex(std::string_view field, std::int64_t& value) {
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) ++i;
    if (i == field.size() || field.size() - i > 12) return false;
    value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        value = value * 10 + (field[i] - '0');
    }
    if (negative) value = -value;
    return true;
}

[[noreturn]] void ExportError(std::string_view fileName, std::size_t line, const std::string& problem) {
    std::string text = fileName.empty() ? std::string("Analyser export") : "\"" + std::string(fileName) + "\"";
    if (line > 0) text += ", line " + std::to_string(line);
    throw CorvalenError(text + ": " + problem);
}

}  // namespace

TNotices& SilentNotices() {
    static TSilentNotices notices;
    return notices;
}

void TCollectingNotices::BinaryFileFailed(const std::string&) { FMessages.push_back(msg::BinaryFailed); }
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
    bool finite = true;
    for (std::size_t i = 0; i < common; ++i) {
        mine[i] = mine[i] + theirs[i];
        finite = finite && std::isfinite(mine[i]);
    }
    if (!finite) throw CorvalenError(msg::Overflow);
}

void TSpectrum::CopyData(const TSpectrum& other) {
    if (this != &other) FData = other.FData;
}

void TSpectrum::LoadText(const std::string& fileName) { LoadTextBytes(ReadWholeFile(fileName), fileName); }

void TSpectrum::LoadTextBytes(std::string_view bytes, std::string_view fileName) {
    // Character 26 ends the file as its physical end does.
    const std::size_t eof = bytes.find('\x1a');
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    if (IsAnalyserExport(bytes)) {
        LoadAnalyserExport(bytes, fileName);
        return;
    }

    const char* const text = bytes.data();
    const std::size_t size = bytes.size();
    // The position after the line end at or after i: a carriage return, a carriage return
    // with line feed, or a line feed alone ends a line.
    auto nextLine = [&](std::size_t i) {
        while (i < size && CharClass(text[i]) != LineEnd) ++i;
        if (i < size && text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') return i + 2;
        return i < size ? i + 1 : size;
    };
    auto lineText = [&](std::size_t start) {
        std::size_t end = start;
        while (end < size && CharClass(text[end]) != LineEnd) ++end;
        return std::string(text + start, end - start);
    };
    // The field from i on; whole numbers of at most 15 digits, the usual counts, are
    // converted on the way, everything else by the field grammar.
    struct Field {
        std::size_t end;
        bool number;
        double value;
    };
    auto readField = [&](std::size_t i) {
        const std::size_t start = i;
        const bool negative = text[i] == '-';
        if (text[i] == '-' || text[i] == '+') ++i;
        const std::size_t digits = i;
        std::uint64_t whole = 0;
        while (i < size && text[i] >= '0' && text[i] <= '9') {
            whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        Field f{i, false, 0.0};
        if ((i == size || CharClass(text[i]) != Other) && i > digits && i - digits <= 15) {
            f.number = true;
            f.value = static_cast<double>(whole);
            if (negative && whole != 0) f.value = -f.value;
            return f;
        }
        while (i < size && CharClass(text[i]) == Other) ++i;
        f.end = i;
        f.number = ReadTextValue(std::string_view(text + start, i - start), f.value);
        return f;
    };
    auto skipDelimiters = [&](std::size_t i) {
        while (i < size && CharClass(text[i]) == Delimiter) ++i;
        return i;
    };
    auto atLineEnd = [&](std::size_t i) { return i == size || CharClass(text[i]) == LineEnd; };

    std::vector<double> values;
    try {
        // At most one value per two bytes: reserving that never reallocates, and pages that
        // are not written are never touched.
        values.reserve(size / 2 + 2);
        values.push_back(0.0);  // element 0 is not a channel
        std::size_t pos = 0;
        while (pos < size) {
            const std::size_t lineStart = pos;
            std::size_t i = skipDelimiters(pos);
            if (atLineEnd(i)) {  // no field
                pos = nextLine(i);
                continue;
            }
            Field field = readField(i);
            i = skipDelimiters(field.end);
            if (atLineEnd(i) && FHeader.size() < 3) {
                if (field.number)
                    FHeader.push_back(FormatGeneral15(field.value));
                else
                    FOldTitle = lineText(lineStart);
                pos = nextLine(i);
                continue;
            }
            for (;;) {
                if (!field.number) {
                    FOldTitle = lineText(lineStart);
                    break;
                }
                values.push_back(field.value);
                if (atLineEnd(i)) break;
                field = readField(i);
                i = skipDelimiters(field.end);
            }
            pos = nextLine(i);
        }
    } catch (const std::bad_alloc&) {
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(msg::OutOfMemory);
    }
    if (values.size() == 1) throw CorvalenError(msg::NoNumbers);
    if (values.capacity() > 4 * values.size() + 4096) values.shrink_to_fit();
    FData = TVect(std::move(values));
}

void TSpectrum::LoadAnalyserExport(std::string_view bytes, std::string_view fileName) {
    TLineReader lines(bytes);
    std::string_view line;
    while (lines.Next(line) && Trimmed(line) != "$SPEC_ID:") {
    }
    // The sample description: the line after $SPEC_ID:, unless that starts the next section.
    std::string description;
    bool pending = false;  // the line read last is still to be looked at
    if (lines.Next(line)) {
        if (IsSectionLine(line))
            pending = true;
        else
            description = std::string(line);
    }
    bool found = pending && Trimmed(line) == "$DATA:";
    while (!found && lines.Next(line)) found = Trimmed(line) == "$DATA:";
    if (!found) ExportError(fileName, 0, "no $DATA: section");

    const std::size_t dataLine = lines.Number();
    const std::string indexHint = "the line after $DATA: must hold the first and the last channel index, as in \"0 8191\"";
    if (!lines.Next(line)) ExportError(fileName, dataLine, "the $DATA: section ends before its index line; " + indexHint);
    const std::vector<std::string> index = SplitFields(line, " \t");
    std::int64_t first = 0, last = 0;
    if (index.size() != 2 || !ParseIndex(index[0], first) || !ParseIndex(index[1], last) || first < 0 || last < first)
        ExportError(fileName, lines.Number(), "bad index line \"" + std::string(Trimmed(line)) + "\"; " + indexHint);
    const std::int64_t count = last - first + 1;
    const std::string said = "its index line " + std::to_string(first) + " " + std::to_string(last) + " says " +
                             std::to_string(count);

    std::vector<double> values;
    try {
        values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size() / 2))) + 1);
        values.push_back(0.0);
        std::int64_t got = 0;
        bool sectionEnded = false;
        while (lines.Next(line)) {
            if (IsSectionLine(line)) {
                sectionEnded = true;
                break;
            }
            std::size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && CharClass(line[i]) == Delimiter) ++i;
                const std::size_t start = i;
                while (i < line.size() && CharClass(line[i]) != Delimiter) ++i;
                if (i == start) break;
                const std::string_view field = line.substr(start, i - start);
                double value = 0.0;
                if (!ReadTextValue(field, value))
                    ExportError(fileName, lines.Number(), "\"" + std::string(field) + "\" in the $DATA: section is not a count");
                if (got == count)
                    ExportError(fileName, lines.Number(), "the $DATA: section holds more counts than " + said);
                values.push_back(value);
                ++got;
            }
        }
        if (got < count)
            ExportError(fileName, lines.Number(),
                        std::string(sectionEnded ? "the $DATA: section ends here" : "the file ends here") +
                            " with " + std::to_string(got) + " counts, but " + said);
    } catch (const std::bad_alloc&) {
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(msg::OutOfMemory);
    }
    FOldTitle = std::move(description);
    FHeader.clear();
    FData = TVect(std::move(values));
}

void TSpectrum::LoadBinary(const std::string& fileName, std::int32_t leadingBytes,
                           std::int32_t trailingBytes, TNotices& notices) {
    FMeasurement = TMeasurement{};
    FMeasurement.FFormat = TFormat::Binary;
    // A negative count places the data region outside the file.
    if (leadingBytes < 0 || trailingBytes < 0) {
        notices.BinaryFileFailed(fileName);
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
            throw CorvalenError(msg::OutOfMemory);
        } catch (const std::length_error&) {
            throw CorvalenError(msg::OutOfMemory);
        }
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

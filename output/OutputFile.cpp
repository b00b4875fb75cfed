#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TSpectrum.h"
#include "output/Templates.h"

namespace corvalen {

std::string ReplaceQuestionText(std::string_view path) {
    std::string text(path);
    text += '\r';
    text += msg::ReplaceQuestionTail;
    return text;
}

bool StepOverwriteAnswer(OverwriteAnswer& state, bool fileExists, TOverwriteQuestion& question,
                         const std::string& path, bool* asked) {
    if (asked) *asked = false;
    if (fileExists && state == OverwriteAnswer::Yes) {
        state = question.AskReplace(path);
        if (asked) *asked = true;
    }
    const bool write = state == OverwriteAnswer::Yes || state == OverwriteAnswer::YesToAll;
    if (state == OverwriteAnswer::No) state = OverwriteAnswer::Yes;
    return write;
}

double KeyValueOf(std::size_t index, const TOutputSettings& settings) {
    const double initial = StrToFloat(settings.FKeyInit);
    const double step = StrToFloat(settings.FKeyStep);
    // One expression in extended precision, rounded once.
    const long double k = static_cast<long double>(initial) +
                          static_cast<long double>(step) * static_cast<long double>(index);
    const double key = static_cast<double>(k);
    if (!std::isfinite(key)) throw CorvalenError(msg::Overflow);
    return key;
}

namespace {

constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v at p; returns the end.
template <typename U>
char* WriteDigits(char* p, U v) {
    std::size_t n = 1;
    for (U bound = 10; n < std::numeric_limits<U>::digits10 + 1 && v >= bound; bound *= 10) ++n;
    char* end = p + n;
    char* t = end;
    while (v >= 100) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        t -= 2;
        std::memcpy(t, DigitPairs + pair, 2);
    }
    if (v >= 10)
        std::memcpy(t - 2, DigitPairs + static_cast<std::size_t>(v) * 2, 2);
    else
        t[-1] = static_cast<char>('0' + v);
    return end;
}

// The rounded count of value (ties to even) at p; values of magnitude 10^15 and more, and
// values that cannot be rounded, go through the general count format (which throws for them).
char* WriteCount(char* p, double value) {
    if (value > -1e15 && value < 1e15) {
        // Adding and taking away 1.5 * 2^52 rounds to an integer in the default rounding
        // mode, ties to even, exactly for every value below 2^51.
        constexpr double shift = 6755399441055744.0;
        const double rounded = (std::fabs(value) + shift) - shift;
        const auto magnitude = static_cast<std::uint64_t>(rounded);
        if (value < 0 && magnitude != 0) *p++ = '-';
        // Counts mostly fit 32 bits, whose divisions are cheaper.
        if (magnitude <= std::numeric_limits<std::uint32_t>::max())
            return WriteDigits(p, static_cast<std::uint32_t>(magnitude));
        return WriteDigits(p, magnitude);
    }
    const std::string text = FormatCount(value);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Appends the channel lines to out as the file has them: each line starts with a tab, lines
// are separated by CR LF, the last line has no line end. Preview: channels 1 to 10 and "...".
void AppendChannelText(std::string& out, const TSpectrum& spectrum, bool preview) {
    const std::size_t length = spectrum.FData.Length();
    const std::size_t channels = length > 0 ? length - 1 : 0;
    const std::size_t last = preview ? std::min<std::size_t>(10, channels) : channels;
    constexpr std::size_t widest = 24;  // "-9.99999999999999E307" and a tab, with room
    const std::size_t start = out.size();
    out.resize(start + 1 + last * widest + (last / 10) * 3 + 3);
    char* p = out.data() + start;
    *p++ = '\t';
    const double* data = spectrum.FData.Data();
    std::size_t untilLineEnd = 10;
    for (std::size_t i = 1; i <= last; ++i) {
        p = WriteCount(p, data[i]);
        *p = '\t';  // after every value but channel N's
        p += i < channels ? 1 : 0;
        if (--untilLineEnd == 0) {
            untilLineEnd = 10;
            std::memcpy(p, "\r\n\t", 3);
            p += 3;
        }
    }
    if (preview) {
        std::memcpy(p, "...", 3);
        p += 3;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::vector<std::string> HeaderLines(const TSpectrum& spectrum, std::size_t index,
                                     const TOutputSettings& settings) {
    if (settings.FIncludeConstants) {
        const double key = KeyValueOf(index, settings);
        return {ExpandTitle(spectrum, index, key, settings), settings.FCalibration,
                FormatGeneral5(key), settings.FFwhm};
    }
    std::vector<std::string> lines;
    if (!spectrum.FOldTitle.empty()) lines.push_back(spectrum.FOldTitle);
    lines.insert(lines.end(), spectrum.FHeader.begin(), spectrum.FHeader.end());
    return lines;
}

// The whole file as bytes.
std::string FileText(const TSpectrum& spectrum, std::size_t index, const TOutputSettings& settings) {
    const std::vector<std::string> header = HeaderLines(spectrum, index, settings);
    std::string bytes = JoinFileLines(header);
    if (!header.empty()) bytes.append("\r\n");
    AppendChannelText(bytes, spectrum, false);
    return bytes;
}

[[noreturn]] void ThrowFileError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:  // a directory stands where the file should go
            throw CorvalenError(msg::FileAccessDenied);
        case ENOENT:
        case ENOTDIR:
            throw CorvalenError(msg::PathNotFound);
        case ENOSPC:
        case EDQUOT:
            throw CorvalenError(msg::DiskFull);
        case EMFILE:
        case ENFILE:
            throw CorvalenError(msg::TooManyOpenFiles);
        case ENAMETOOLONG:
        case EINVAL:
            throw CorvalenError(msg::InvalidFilename);
        default:
            throw CorvalenError("I/O error " + std::to_string(error));
    }
}

std::atomic<unsigned> TempCounter{0};

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

void BuildFileLines(const TSpectrum& spectrum, std::vector<std::string>& lines, bool preview,
                    std::size_t index, const TOutputSettings& settings) {
    std::vector<std::string> header = HeaderLines(spectrum, index, settings);
    std::string channels;
    AppendChannelText(channels, spectrum, preview);
    lines.insert(lines.end(), std::make_move_iterator(header.begin()),
                 std::make_move_iterator(header.end()));
    std::size_t from = 0;
    for (std::size_t end = channels.find("\r\n"); end != std::string::npos;
         end = channels.find("\r\n", from)) {
        lines.push_back(channels.substr(from, end - from));
        from = end + 2;
    }
    lines.push_back(channels.substr(from));
}

std::string JoinFileLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) bytes.append("\r\n");
        bytes.append(lines[i]);
    }
    return bytes;
}

std::string JoinOutputPath(std::string_view directory, std::string_view fileName) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(fileName);
    return path;
}

std::string InvalidFilenameMessage(std::string_view fileName) {
    std::string text = msg::InvalidFilename;
    text += ": '";
    text += fileName;
    text += "'";
    return text;
}

void CheckOutputFileName(std::string_view fileName) {
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of("/\\") != std::string_view::npos)
        throw CorvalenError(InvalidFilenameMessage(fileName));
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);

    // A new file in the target's directory, with the permissions a newly created file gets.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = JoinOutputPath(directory, ".corvalen-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(TempCounter++) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) ThrowFileError(errno);
    }

    int error = 0;
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        (void)::fchmod(fd, target.st_mode & 07777);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno != EINTR) error = errno;
        } else {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        ThrowFileError(error);
    }
}

TFileEvent WriteSpectrumFile(const TSpectrum& spectrum, const std::string& directory,
                             const std::string& fileName, OverwriteAnswer& answer,
                             std::size_t index, const TOutputSettings& settings,
                             TOverwriteQuestion& question, std::string* content) {
    CheckOutputFileName(fileName);
    TFileEvent event;
    event.FFileName = fileName;
    event.FPath = JoinOutputPath(directory, fileName);
    event.FIndex = index;

    const bool write =
        StepOverwriteAnswer(answer, PathExists(event.FPath), question, event.FPath, &event.FAsked);
    event.FStateAfter = answer;
    if (!write) {
        event.FStatus = TFileStatus::Skipped;
        return event;
    }

    // The whole file is built before anything is touched.
    std::string bytes = FileText(spectrum, index, settings);
    if (settings.FIncludeConstants) event.FKeyValue = KeyValueOf(index, settings);

    WriteFileAtomically(event.FPath, bytes);
    event.FStatus = TFileStatus::Written;
    event.FBytes = bytes.size();
    if (content) *content = std::move(bytes);
    return event;
}

}  // namespace corvalen

#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>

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
    return static_cast<double>(k);
}

namespace {

// Collects output lines either as separate strings or straight into the file's bytes.
class TLineList {
public:
    explicit TLineList(std::vector<std::string>& lines) : FLines(lines) {}
    void Add(std::string_view line) { FLines.emplace_back(line); }

private:
    std::vector<std::string>& FLines;
};

class TFileBytes {
public:
    explicit TFileBytes(std::string& bytes) : FBytes(bytes) {}
    void Add(std::string_view line) {
        if (FAny) FBytes.append("\r\n");
        FAny = true;
        FBytes.append(line);
    }

private:
    std::string& FBytes;
    bool FAny = false;
};

// Decimal text of a rounded count; "1E15" style from 10^15 on.
void AppendCount(std::string& out, double value) {
    const std::int64_t rounded = RoundCount(value);
    constexpr std::int64_t limit = 1000000000000000;  // 10^15
    if (rounded < limit && rounded > -limit) {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
        out.append(buffer, result.ptr);
    } else {
        out.append(FormatCount(value));
    }
}

template <typename Sink>
void BuildLines(const TSpectrum& spectrum, Sink& sink, bool preview, std::size_t index,
                const TOutputSettings& settings) {
    if (settings.FIncludeConstants) {
        const double key = KeyValueOf(index, settings);
        sink.Add(ExpandTitle(spectrum, index, key, settings));
        sink.Add(settings.FCalibration);
        sink.Add(FormatGeneral5(key));
        sink.Add(settings.FFwhm);
    } else {
        if (!spectrum.FOldTitle.empty()) sink.Add(spectrum.FOldTitle);
        for (const auto& line : spectrum.FHeader) sink.Add(line);
    }
    const std::size_t length = spectrum.FData.Length();
    const std::size_t channels = length > 0 ? length - 1 : 0;
    const std::size_t last = preview ? std::min<std::size_t>(10, channels) : channels;
    std::string current = "\t";
    current.reserve(256);
    for (std::size_t i = 1; i <= last; ++i) {
        AppendCount(current, spectrum.FData[i]);
        if (i < channels) current.push_back('\t');
        if (i % 10 == 0) {
            sink.Add(current);
            current.assign("\t");
        }
    }
    if (preview) current.append("...");
    sink.Add(current);
}

[[noreturn]] void ThrowFileError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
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
    TLineList sink(lines);
    BuildLines(spectrum, sink, preview, index, settings);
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
    std::string bytes;
    bytes.reserve(64 + spectrum.FData.Length() * 8);
    TFileBytes sink(bytes);
    BuildLines(spectrum, sink, false, index, settings);
    if (settings.FIncludeConstants) event.FKeyValue = KeyValueOf(index, settings);

    WriteFileAtomically(event.FPath, bytes);
    event.FStatus = TFileStatus::Written;
    event.FBytes = bytes.size();
    if (content) *content = std::move(bytes);
    return event;
}

}  // namespace corvalen

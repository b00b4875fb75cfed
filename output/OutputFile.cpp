#include "output/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "core/TVect.h"
#include "output/ExportFiles.h"
#include "output/OutputDir.h"
#include "output/Templates.h"

namespace corvalen {

std::string ReplaceQuestionText(std::string_view path) {
    std::string text(path);
    text += '\r';
    text += msg::ReplaceQuestionTail;
    return text;
}

bool StepOverwriteAnswer(OverwriteAnswer& state, bool fileExists, TOverwriteQuestion& question,
                         const std::string& path, bool* asked, OverwriteAnswer* decided) {
    if (asked) *asked = false;
    if (fileExists && state == OverwriteAnswer::Yes) {
        state = question.AskReplace(path);
        if (asked) *asked = question.PutsQuestion();
    }
    if (decided) *decided = state;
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

// The rounded count of value (ties to even) at p; counts of magnitude 10^15 and more, and
// values that cannot be rounded, go through the general count format (which throws for them).
char* WriteCount(char* p, double value) {
    // Adding and taking away 1.5 * 2^52 rounds to an integer in the default rounding mode, ties
    // to even, exactly for every value below 2^51. NaN fails the test and goes the general way.
    constexpr double shift = 6755399441055744.0;
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15) {
        const double rounded = (magnitude + shift) - shift;
        if (rounded < 1e15) {
            if (value < 0 && rounded != 0) *p++ = '-';
            const auto count = static_cast<std::uint64_t>(rounded);
            // Counts mostly fit 32 bits, whose divisions are cheaper.
            if (count <= std::numeric_limits<std::uint32_t>::max())
                return WriteDigits(p, static_cast<std::uint32_t>(count));
            return WriteDigits(p, count);
        }
    }
    const std::string text = FormatCount(value);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Appends the channel lines of data to out as the file has them: each line starts with a tab,
// lines are separated by CR LF, the last line has no line end. Preview: channels 1 to 10 and
// "...". The text is made in blocks of lines on the stack and appended block by block.
void AppendChannelText(std::string& out, const TVect& data, bool preview) {
    const std::size_t channels = ChannelCount(data);
    const std::size_t last = preview ? std::min<std::size_t>(10, channels) : channels;
    constexpr std::size_t blockChannels = 100;  // ten lines
    constexpr std::size_t widest = 22;          // "-9.99999999999999E307" and a tab
    char block[blockChannels * widest + (blockChannels / 10) * 3 + 4];
    out.reserve(out.size() + 8 * last + 8);  // counts of up to five digits, without growing
    out.push_back('\t');
    const double* values = data.Data();
    for (std::size_t from = 1; from <= last; from += blockChannels) {
        const std::size_t to = std::min(last, from + blockChannels - 1);
        char* p = block;
        for (std::size_t i = from; i <= to; ++i) {
            p = WriteCount(p, values[i]);
            *p = '\t';  // after every value but channel N's
            p += i < channels ? 1 : 0;
            if (i % 10 == 0) {
                std::memcpy(p, "\r\n\t", 3);
                p += 3;
            }
        }
        out.append(block, static_cast<std::size_t>(p - block));
    }
    if (preview) out.append("...");
}

// The header lines of a file; key receives the key value of the constants when they are
// included.
std::vector<std::string> HeaderLines(const TSpectrum& spectrum, std::size_t index,
                                     const TOutputSettings& settings, std::optional<double>& key) {
    if (settings.FWriteAs == TWriteAs::Palsfit) return {};  // the whole file is its body
    if (settings.FWriteAs != TWriteAs::LT) {
        if (settings.FIncludeConstants) key = KeyValueOf(index, settings);
        return ExportHeaderLines(settings.FWriteAs, spectrum, index, key, settings);
    }
    if (settings.FIncludeConstants) {
        key = KeyValueOf(index, settings);
        return {ExpandTitle(spectrum, index, *key, settings),
                ConstantText(spectrum, ConstantLine::Calibration, settings), FormatGeneral5(*key),
                ConstantText(spectrum, ConstantLine::Fwhm, settings)};
    }
    std::vector<std::string> lines;
    if (!spectrum.FOldTitle.empty()) lines.push_back(spectrum.FOldTitle);
    lines.insert(lines.end(), spectrum.FHeader.begin(), spectrum.FHeader.end());
    // A rebinned spectrum's kept calibration line (the first of three) states its coarser channels.
    if (spectrum.FBinning != 1 && spectrum.FMeasurement.FInputCalibration &&
        spectrum.FHeader.size() == 3)
        lines[lines.size() - 3] =
            FormatGeneral15(*spectrum.FMeasurement.FInputCalibration * spectrum.FBinning);
    return lines;
}

// A file's bytes in two parts: the header lines with the line end after the last of them
// (nothing when there are none), then the channel text; and the key value of its header.
struct TFileParts {
    std::string FHeader;
    std::string FChannels;
    std::optional<double> FKeyValue;
    std::optional<double> FLargestMove;
};

TFileParts FileParts(const TSpectrum& spectrum, std::size_t index, const TOutputSettings& settings,
                     const TChannelTextSource& channelText) {
    TFileParts parts;
    const std::vector<std::string> header = HeaderLines(spectrum, index, settings, parts.FKeyValue);
    if (!header.empty()) parts.FHeader = JoinFileLines(header) + "\r\n";
    if (channelText)
        parts.FChannels = channelText();
    else
        parts.FChannels = BodyText(spectrum, settings, &parts.FLargestMove);
    return parts;
}

}  // namespace

std::string BodyText(const TSpectrum& spectrum, const TOutputSettings& settings,
                     std::optional<double>* largestMove, std::size_t index) {
    switch (settings.FWriteAs) {
        case TWriteAs::LT:
            return ChannelText(spectrum.FData);
        case TWriteAs::Palsfit: {
            std::optional<double> key;
            if (settings.FIncludeConstants) key = KeyValueOf(index, settings);
            std::string title = ExportTitle(spectrum, index, key, settings);
            if (title.empty()) title = spectrum.FName;
            const TPalsfitEntry entry{std::move(title), &spectrum.FData};
            return PalsfitText(std::span(&entry, 1), largestMove);
        }
        default:
            return ExportBody(settings.FWriteAs, spectrum.FData, largestMove);
    }
}

void BuildFileLines(const TSpectrum& spectrum, std::vector<std::string>& lines, bool preview,
                    std::size_t index, const TOutputSettings& settings) {
    std::optional<double> key;
    std::vector<std::string> header = HeaderLines(spectrum, index, settings, key);
    if (settings.FWriteAs != TWriteAs::LT) {
        lines.insert(lines.end(), std::make_move_iterator(header.begin()),
                     std::make_move_iterator(header.end()));
        const std::string body = BodyText(spectrum, settings, nullptr, index);
        // The preview: the lines up to the tenth channel's, then "...".
        const std::size_t shown = preview ? lines.size() + 11 : std::string::npos;
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = body.find("\r\n", from);
            if (lines.size() >= shown) {
                lines.push_back("...");
                break;
            }
            lines.push_back(body.substr(from, end == std::string::npos ? end : end - from));
            if (end == std::string::npos) break;
            from = end + 2;
        }
        return;
    }
    std::string channels;
    AppendChannelText(channels, spectrum.FData, preview);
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

std::string ChannelText(const TVect& data) {
    std::string text;
    AppendChannelText(text, data, false);
    return text;
}

std::string MaximaFileLine(const TSpectrum& spectrum, TNumerics& numerics) {
    return FormatExponent23(FindMaximum(spectrum, numerics)) + "\r\n";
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

std::string ShowControlCharacters(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            shown += "\u23CE";  // return symbol
        } else if (byte < 0x20 && c != '\t') {
            // The control pictures U+2400 to U+241F, in UTF-8.
            shown += "\xE2\x90";
            shown += static_cast<char>(0x80 + byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<TControlKind> FindControlCharacter(std::string_view text) {
    std::optional<TControlKind> found;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') return TControlKind::LineBreak;
        if (c == '\0') found = TControlKind::Nul;
        if (byte < 0x20 && c != '\t' && !found) found = TControlKind::Other;
    }
    return found;
}

std::string InvalidFilenameMessage(std::string_view fileName) {
    std::string text = msg::InvalidFilename;
    text += ": '";
    text += ShowControlCharacters(fileName);
    text += "'";
    return text;
}

void CheckOutputFileName(std::string_view fileName) {
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of("/\\") != std::string_view::npos || FindControlCharacter(fileName))
        throw CorvalenError(InvalidFilenameMessage(fileName));
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, bool sync) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
    TOutputDir dir(directory, sync);
    (void)dir.Put(slash == std::string::npos ? path : path.substr(slash + 1), bytes, {}, true);
    dir.Sync();
}

std::optional<TReadyFile> MakeReadyFile(const TSpectrum& spectrum, TOutputDir& dir,
                                        const std::string& fileName, std::size_t index,
                                        const TOutputSettings& settings, std::string& channels) {
    try {
        if (dir.Exists(fileName)) return std::nullopt;
        bool clock = false;
        TOutputSettings clockless = settings;
        clockless.FDateText = clockless.FTimeText = [&clock] {
            clock = true;
            return std::string();
        };
        TReadyFile ready;
        const std::vector<std::string> header = HeaderLines(spectrum, index, clockless, ready.FKeyValue);
        if (clock) return std::nullopt;
        if (!header.empty()) ready.FHeader = JoinFileLines(header) + "\r\n";
        ready.FTemporary = dir.Prepare(ready.FHeader, channels);
        ready.FChannels = std::move(channels);
        return ready;
    } catch (const std::exception&) {
        return std::nullopt;  // met again, and reported, at the file's turn
    }
}

std::optional<TReadyFile> MakeUnnamedFile(const TSpectrum& spectrum, TOutputDir& dir, std::size_t index,
                                          const TOutputSettings& settings, std::string_view channels) {
    TReadyFile ready;
    std::string header;
    try {
        bool clock = false;
        TOutputSettings clockless = settings;
        clockless.FDateText = clockless.FTimeText = [&clock] {
            clock = true;
            return std::string();
        };
        const std::vector<std::string> lines = HeaderLines(spectrum, index, clockless, ready.FKeyValue);
        if (clock) return std::nullopt;
        if (!lines.empty()) header = JoinFileLines(lines) + "\r\n";
    } catch (const std::exception&) {
        return std::nullopt;  // met again, and reported, at the file's turn
    }
    ready.FTemporary = dir.Prepare(header, channels);
    if (!ready.FTemporary.Unnamed()) return std::nullopt;  // its temporary goes now
    ready.FOnlyInTemporary = true;
    ready.FSize = header.size() + channels.size();
    return ready;
}

TFileEvent WriteSpectrumFile(const TSpectrum& spectrum, TOutputDir& dir,
                             const std::string& fileName, OverwriteAnswer& answer,
                             std::size_t index, const TOutputSettings& settings,
                             TOverwriteQuestion& question, std::string* content,
                             const TChannelTextSource& channelText, TReadyFile* ready) {
    CheckOutputFileName(fileName);
    TFileEvent event;
    event.FFileName = fileName;
    event.FPath = dir.PathOf(fileName);
    event.FIndex = index;

    // A file made ready ahead was looked for then; whatever has appeared since stops its link.
    // One made before anyone looked (its bytes in its temporary alone) is looked for now.
    bool exists = ready && ready->FTemporary && !ready->FOnlyInTemporary ? false : dir.Exists(fileName);
    std::optional<TFileParts> parts;
    for (;;) {
        bool asked = false;
        const bool write = StepOverwriteAnswer(answer, exists, question, event.FPath, &asked,
                                               &event.FDecision);
        event.FAsked = event.FAsked || asked;
        event.FStateAfter = answer;
        if (!write) {
            event.FStatus = TFileStatus::Skipped;
            return event;
        }
        // The whole file is built before anything is touched.
        if (!parts) {
            if (ready && ready->FTemporary) {
                parts = TFileParts{std::move(ready->FHeader), std::move(ready->FChannels), ready->FKeyValue, {}};
                // Bytes kept only in the temporary are read back for whoever looks at them.
                if (ready->FOnlyInTemporary && content) {
                    parts->FHeader = ready->FTemporary.Read();
                    ready->FOnlyInTemporary = false;
                }
            } else {
                parts = FileParts(spectrum, index, settings, channelText);
            }
            event.FKeyValue = parts->FKeyValue;
        }
        // A file is replaced only where one was found and the answer allows it. One that has
        // appeared since the look is an existing file: the answer state decides anew.
        if (ready && ready->FTemporary && !exists) {
            const TOutputDir::TCommit commit = dir.Commit(ready->FTemporary, fileName, ready->FOnlyInTemporary);
            if (commit == TOutputDir::TCommit::Written) break;
            if (ready->FOnlyInTemporary) {  // written the ordinary way from here on
                parts->FHeader = ready->FTemporary.Read();
                ready->FOnlyInTemporary = false;
                if (commit == TOutputDir::TCommit::NotDone) ready->FTemporary = TOutputDir::TPrepared();
            }
            if (commit == TOutputDir::TCommit::Exists) {
                exists = true;
                continue;
            }
        }
        if (dir.Put(fileName, parts->FHeader, parts->FChannels, exists) == TOutputDir::TPut::Written)
            break;
        exists = true;
    }
    event.FStatus = TFileStatus::Written;
    event.FLargestMove = parts->FLargestMove;
    event.FBytes = ready && ready->FOnlyInTemporary ? ready->FSize : parts->FHeader.size() + parts->FChannels.size();
    if (content) *content = parts->FHeader + parts->FChannels;
    return event;
}

TFileEvent WriteSpectrumFile(const TSpectrum& spectrum, const std::string& directory,
                             const std::string& fileName, OverwriteAnswer& answer,
                             std::size_t index, const TOutputSettings& settings,
                             TOverwriteQuestion& question, std::string* content,
                             const TChannelTextSource& channelText) {
    CheckOutputFileName(fileName);
    TOutputDir dir(directory, settings.FSync);
    TFileEvent event = WriteSpectrumFile(spectrum, dir, fileName, answer, index, settings,
                                         question, content, channelText);
    if (event.FStatus == TFileStatus::Written) dir.Sync();
    return event;
}

std::string ConstantText(const TSpectrum& spectrum, ConstantLine line, const TOutputSettings& settings) {
    const bool calibration = line == ConstantLine::Calibration;
    // The typed calibration states a rebinned spectrum's coarser channels.
    const std::string typed = calibration ? CalibrationLine(spectrum, settings) : settings.FFwhm;
    if (!settings.FConstantsFromInput) return typed;
    const TMeasurement& m = spectrum.FMeasurement;
    const std::optional<double>& own = calibration ? m.FInputCalibration : m.FInputFwhm;
    if (!own) return typed;
    if (calibration && spectrum.FBinning != 1) return FormatGeneral15(*own * spectrum.FBinning);
    // An LT input's header line as the file has it, without the blanks around it.
    const std::size_t at = calibration ? 0 : 2;
    if (m.FFormat == TFormat::LT && spectrum.FHeader.size() >= 3) {
        const std::string& text = spectrum.FHeader[at];
        const std::size_t first = text.find_first_not_of(" \t");
        const std::size_t last = text.find_last_not_of(" \t\r\n");
        if (first != std::string::npos) return text.substr(first, last - first + 1);
    }
    return FormatGeneral15(*own);
}

}  // namespace corvalen

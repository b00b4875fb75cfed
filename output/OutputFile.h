#pragma once
// Output files for "LT 9x": header lines (four constants, or the kept old title and header
// lines), then the rounded counts ten to a line. Lines are joined by CR LF; the last line has
// no line end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputDir.h"
#include "output/OutputSettings.h"

namespace corvalen {

class TNumerics;
class TOutputDir;
class TSpectrum;
class TVect;

namespace msg {
inline constexpr const char* InvalidFilename = "Invalid filename";
inline constexpr const char* FileAccessDenied = "File access denied";
inline constexpr const char* PathNotFound = "Path not found";
inline constexpr const char* DiskFull = "Disk full";
inline constexpr const char* TooManyOpenFiles = "Too many open files";
inline constexpr const char* ConfirmCaption = "Confirm";
inline constexpr const char* ReplaceQuestionTail = "already exists. Replace?";
}  // namespace msg

// The answer state of the existing-file question for one batch of files. The values are the
// dialog result codes of the question's buttons; Cancel is the question closed without a button.
enum class OverwriteAnswer : int { Cancel = 2, Yes = 6, No = 7, NoToAll = 9, YesToAll = 10 };

// The existing-file question ("Confirm": path, CR, "already exists. Replace?"; buttons Yes,
// No, No to All, Yes to All; Yes the default, Escape answers No, closing answers Cancel).
class TOverwriteQuestion {
public:
    virtual ~TOverwriteQuestion() = default;
    virtual OverwriteAnswer AskReplace(const std::string& path) = 0;
    // Whether AskReplace puts the question to someone (false where a standing answer is given).
    virtual bool PutsQuestion() const { return true; }
    // Called once before the first file of a save with the paths of its files that exist
    // already, in the order of the save; may throw to refuse the save before anything is written.
    virtual void BeforeSaving(const std::vector<std::string>& existingPaths) { (void)existingPaths; }
};

// The question's text for path: path + "\r" + "already exists. Replace?".
std::string ReplaceQuestionText(std::string_view path);

// One step of the answer state for a file: asks (only when the state is Yes and the file
// exists) and stores the answer; returns whether the file is to be written (state Yes or Yes
// to All). After a No the state goes back to Yes. `asked` tells whether the question was put to
// someone (PutsQuestion); `decided` receives the state that decided, before a No goes back to Yes.
//   Yes      + missing -> write, Yes          Yes to All + any -> write, Yes to All
//   Yes      + exists  -> ask: Yes -> write, Yes; No -> skip, Yes; No to All -> skip, No to All;
//                              Yes to All -> write, Yes to All; Cancel -> skip, Cancel
//   No to All + any -> skip, No to All        Cancel + any -> skip, Cancel
bool StepOverwriteAnswer(OverwriteAnswer& state, bool fileExists, TOverwriteQuestion& question,
                         const std::string& path, bool* asked = nullptr,
                         OverwriteAnswer* decided = nullptr);

// The key value of output index n: FKeyInit + FKeyStep * n, rounded once to a double.
// Throws the conversion error of a key text that is not a number, and "Floating point overflow"
// when the key value is beyond the range of doubles.
double KeyValueOf(std::size_t index, const TOutputSettings& settings);

// The calibration or FWHM line of the constants written for spectrum: the typed text, or with
// FConstantsFromInput the spectrum's own where its file states it (an LT header line as the file
// has it, blanks around it left out; else the number in the general format of 15 digits).
enum class ConstantLine { Calibration, Fwhm };
std::string ConstantText(const TSpectrum& spectrum, ConstantLine line, const TOutputSettings& settings);

// Appends the lines of spectrum's output file (or of its preview) to lines; never clears it.
// Constants included: ExpandTitle(spectrum, index, k), FCalibration, k in five-digit format,
// FFwhm, with k = KeyValueOf(index). Otherwise FOldTitle when not empty, then FHeader.
// Channel lines: each starts with a tab, every value but channel N's is followed by a tab, a
// line ends after channels 10, 20, ...; the rest is always a last line (a lone tab when N is a
// multiple of 10). Preview: channels 1 to 10 only and "..." appended to the last line.
// Throws the conversion error of a key text, and "Invalid floating point operation" for a
// channel value that does not round to a 64-bit integer.
void BuildFileLines(const TSpectrum& spectrum, std::vector<std::string>& lines, bool preview,
                    std::size_t index, const TOutputSettings& settings);

// What follows the header lines in a file of the settings' kind, made from the spectrum's counts:
// LT the channel lines (ChannelText), palsfit a file of this one spectrum (titled as at index),
// the others ExportBody. largestMove receives the largest move of an integer rounding.
std::string BodyText(const TSpectrum& spectrum, const TOutputSettings& settings,
                     std::optional<double>* largestMove = nullptr, std::size_t index = 0);

// The channel lines of a file of these counts (channels 1 to N of data) as BuildFileLines lays
// them out, joined by CR LF: the part of a file that depends on nothing but its counts. Throws
// as BuildFileLines does for a value that cannot be rounded.
std::string ChannelText(const TVect& data);

// The line of a spectrum in a maxima text file, its CR LF included: the maximum computed now
// from its data, in 23-character exponent notation. Throws as the maximum search does.
std::string MaximaFileLine(const TSpectrum& spectrum, TNumerics& numerics);

// The bytes of a file made of lines: CR LF between lines, nothing after the last.
std::string JoinFileLines(const std::vector<std::string>& lines);

// directory + "/" + fileName; no separator is added when directory is empty or already ends
// with "/".
std::string JoinOutputPath(std::string_view directory, std::string_view fileName);

// A file name from a template must name a file inside the output directory: empty, ".", "..",
// a name with "/" or "\", or with a control character (below 0x20, tab excepted) throws
// CorvalenError "Invalid filename: '<name>'", the name shown by ShowControlCharacters.
void CheckOutputFileName(std::string_view fileName);
std::string InvalidFilenameMessage(std::string_view fileName);

// text with its control characters made visible: a line feed or carriage return as U+23CE, any
// other below 0x20 but the tab as its control picture (U+2400 + code, NUL as U+2400).
std::string ShowControlCharacters(std::string_view text);

// The worst control character of text (below 0x20, tab excepted): a line break before a NUL
// before any other.
enum class TControlKind { LineBreak, Nul, Other };
std::optional<TControlKind> FindControlCharacter(std::string_view text);

// Writes bytes to path so that the file is either the previous one or the complete new one:
// a temporary file in the same directory is written, flushed to the disk (sync), closed and
// renamed over path; on any failure the temporary is removed and the previous file stays
// untouched. A replaced file keeps its permission bits. Throws CorvalenError with the platform's
// file error ("File access denied", "Path not found", "Disk full", "Invalid filename", "I/O
// error <n>" with the error number).
void WriteFileAtomically(const std::string& path, std::string_view bytes, bool sync = true);

// What WriteSpectrumFile did with one file.
enum class TFileStatus { Written, Skipped, Failed };

struct TFileEvent {
    TFileStatus FStatus = TFileStatus::Skipped;
    std::string FFileName;                 // name as expanded from its template
    std::string FPath;                     // JoinOutputPath(directory, FFileName)
    std::size_t FIndex = 0;                // index n: list position, or sum counter
    std::optional<std::size_t> FPosition;  // single spectra: the place in the saved list, where
                                           // it is not FIndex (key values by the order opened)
    std::optional<double> FKeyValue;       // k of the header, when constants are included
    std::uint64_t FBytes = 0;              // size of the written file
    bool FAsked = false;                   // the existing-file question was put to someone
    OverwriteAnswer FStateAfter = OverwriteAnswer::Yes;
    OverwriteAnswer FDecision = OverwriteAnswer::Yes;  // the state that decided: an answer, or
                                                       // the state the file met
    std::string FMessage;                  // the error text of a failed file
    // Kinds written with integer counts (palsfit, melt): the largest distance of a written count
    // from its value, after the rounding that keeps each spectrum's total.
    std::optional<double> FLargestMove;
    // Sums only: the group key and the positions (in the saved list) of the summed members.
    std::string FGroupKey;
    std::vector<std::size_t> FMembers;
};

// Gives the channel text of the file being written (made ahead of time), or throws the error
// that making it met.
using TChannelTextSource = std::function<std::string()>;

// A file made ready before its turn, on any thread: its bytes and, since no file stood at its
// name when it was made, its temporary written (and synced) in the folder.
struct TReadyFile {
    std::string FHeader;
    std::string FChannels;
    std::optional<double> FKeyValue;
    TOutputDir::TPrepared FTemporary;
    // The bytes are kept in the temporary alone (FHeader and FChannels empty), read back from it
    // where they are needed; FSize is their number.
    bool FOnlyInTemporary = false;
    std::uint64_t FSize = 0;
};

// Makes the file fileName of spectrum ready with these channel lines (taken from channels), or
// gives nothing and leaves channels as they were, so that the file goes the ordinary way at its
// turn: when something stands at its name, when its header cannot be built or would read the
// clock ([D], [T]: the time is read at the file's turn), or when its temporary cannot be written.
std::optional<TReadyFile> MakeReadyFile(const TSpectrum& spectrum, TOutputDir& dir,
                                        const std::string& fileName, std::size_t index,
                                        const TOutputSettings& settings, std::string& channels);

// The file of spectrum at index with these channel lines (ChannelText of its data) written now as
// an unnamed file of dir, its bytes kept there alone (FOnlyInTemporary), for a save that takes it
// at its turn by whatever name; or nothing, and nothing written, when its header cannot be built
// or would read the clock, or when the folder's file system has no unnamed files. Throws the file
// error of writing it.
std::optional<TReadyFile> MakeUnnamedFile(const TSpectrum& spectrum, TOutputDir& dir, std::size_t index,
                                          const TOutputSettings& settings, std::string_view channels);

// Writes spectrum as fileName into dir under the batch's answer state, or skips it.
// Order: the name is checked (nothing happens for an invalid one), the question is asked when
// the file exists and the state is Yes, the lines are built (a key text error leaves any
// existing file unchanged), and the file is written atomically. A file is replaced only when it
// was found before; one that appears meanwhile is kept and taken as existing (the question, or
// the state). Failures are thrown; the returned event tells written or skipped. When `content`
// is given it receives the bytes of a written file. When `channelText` is given it is called for
// the channel lines, once and only for a file that is to be written, in place of
// ChannelText(spectrum.FData). Several threads may write different names into one dir at once.
// A ready file (MakeReadyFile of the same file) gives the bytes and its temporary is renamed
// into place in place of writing the file: the same events, questions and outcome; a skipped
// file's temporary goes with the ready file.
TFileEvent WriteSpectrumFile(const TSpectrum& spectrum, TOutputDir& dir,
                             const std::string& fileName, OverwriteAnswer& answer,
                             std::size_t index, const TOutputSettings& settings,
                             TOverwriteQuestion& question, std::string* content = nullptr,
                             const TChannelTextSource& channelText = {},
                             TReadyFile* ready = nullptr);

// The same into the folder at directory, opened for this one file (and synced after it when
// settings.FSync).
TFileEvent WriteSpectrumFile(const TSpectrum& spectrum, const std::string& directory,
                             const std::string& fileName, OverwriteAnswer& answer,
                             std::size_t index, const TOutputSettings& settings,
                             TOverwriteQuestion& question, std::string* content = nullptr,
                             const TChannelTextSource& channelText = {});

}  // namespace corvalen

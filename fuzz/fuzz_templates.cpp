// The name and title templates with the output file builder and the atomic writer: spectra with
// names, old titles and templates from the input are saved, as single spectra or as sums, into
// a folder of their own. Whatever the input, every file that is there afterwards is a whole
// file of the save (or the one that was there before), nothing lies outside the folder, and no
// temporary file is left.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "output/Templates.h"

using namespace corvalen;
using namespace corvalen::fuzz;

namespace {

class TAnswer final : public TOverwriteQuestion {
public:
    explicit TAnswer(OverwriteAnswer answer) : FAnswer(answer) {}
    OverwriteAnswer AskReplace(const std::string&) override { return FAnswer; }

private:
    OverwriteAnswer FAnswer;
};

constexpr OverwriteAnswer Answers[] = {OverwriteAnswer::Yes, OverwriteAnswer::No,
                                       OverwriteAnswer::NoToAll, OverwriteAnswer::YesToAll,
                                       OverwriteAnswer::Cancel};

}  // namespace

// Input: a flags byte (bit 0 constants, bit 1 sums, bit 2 recognize names, bits 3-5 the
// answer to the question, bits 6-7 one to four spectra), root length, group size; fields:
// title, file name and sum name templates, key initial value and step, the name of a file
// already in the folder; then per spectrum its name, old title, one header line, and a field
// whose bytes are its counts; then the kind of file (a byte, LT when missing).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TInput input(data, size);
    const std::uint8_t flags = input.Byte();
    TOutputSettings settings;
    settings.FIncludeConstants = (flags & 1) != 0;
    const bool sums = (flags & 2) != 0;
    settings.FAutoRecon = (flags & 4) != 0;
    const OverwriteAnswer answer = Answers[((flags >> 3) & 7) % 5];
    const std::size_t count = 1 + (flags >> 6);
    settings.FRootLength = input.Byte() % 202;  // 0 and 201 lie just outside the range
    settings.FGroupsSize = input.Byte() % 202;
    settings.FSumGroups = settings.FGroupsSize > 0;
    settings.FTitleFormat = input.Field();
    settings.FFileNameFormat = input.Field();
    settings.FSumFileNameFormat = input.Field();
    settings.FKeyInit = input.Field();
    settings.FKeyStep = input.Field();
    settings.FDateText = [] { return std::string("2024-05-06"); };
    settings.FTimeText = [] { return std::string("07:08:09"); };
    const std::string existingName = input.Field();

    std::vector<std::unique_ptr<TSpectrum>> owned;
    std::vector<TSpectrum*> spectra;
    for (std::size_t i = 0; i < count; ++i) {
        auto s = std::make_unique<TSpectrum>();
        s->FName = input.Field();
        s->FOldTitle = input.Field();
        if (std::string header = input.Field(); !header.empty()) s->FHeader.push_back(header);
        const std::string counts = input.Field();
        s->FData = TVect(counts.size() + 2);
        for (std::size_t k = 0; k < counts.size(); ++k)
            s->FData[k + 1] = static_cast<double>(static_cast<unsigned char>(counts[k])) * 37.25;
        spectra.push_back(s.get());
        owned.push_back(std::move(s));
    }
    // Last, so that inputs without it are LT saves: the kind of file written.
    settings.FWriteAs = WriteAsKinds[input.Byte() % std::size(WriteAsKinds)];

    // Names and titles first, as the commands build them; a key text that is no number is the
    // documented conversion error, and then nothing is saved.
    try {
        FormatChange(spectra, TFormatTarget::NewFileName, settings);
        FormatChange(spectra, TFormatTarget::Title, settings);
    } catch (const CorvalenError&) {
        return 0;
    }

    const std::string root = FreshFolder("run");
    const std::string out = root + "/out";
    Expect(std::filesystem::create_directory(out), "output folder");
    // A file there before, under a name that the file system can hold.
    bool existing = existingName.find('\0') == std::string::npos;
    try {
        CheckOutputFileName(existingName);
    } catch (const CorvalenError&) {
        existing = false;
    }
    const std::string existingBytes = "there before " + existingName;
    if (existing) PutFile(JoinOutputPath(out, existingName), existingBytes);

    // The bytes each name got last.
    std::map<std::string, std::string> written;
    TAnswer question(answer);
    TSaveReport report;
    bool failed = false;
    try {
        SaveSpectraFiles(spectra, sums ? TSaveMode::Sums : TSaveMode::Spectra, out, settings,
                         question, report, [&](const TFileEvent& e, std::string_view content) {
                             if (e.FStatus == TFileStatus::Written)
                                 written[e.FFileName] = std::string(content);
                         });
    } catch (const CorvalenError&) {
        // Refusals of names and titles, conversion and file errors: each ends the save with its
        // message; what was written before it stays whole.
        failed = true;
    }

    Expect(FolderNames(root) == std::set<std::string>{"out"}, "nothing outside the folder");
    std::set<std::string> expected;
    for (const auto& [name, bytes] : written) expected.insert(name);
    if (existing) expected.insert(existingName);
    Expect(FolderNames(out) == expected, "only the files of the save, no temporary");
    for (const auto& [name, bytes] : written)
        Expect(FileBytes(JoinOutputPath(out, name)) == bytes, "a written file is whole");
    if (existing && written.count(existingName) == 0)
        Expect(FileBytes(JoinOutputPath(out, existingName)) == existingBytes,
               "a file not written stays as it was");
    for (const TFileEvent& e : report.FEvents) {
        Expect(e.FStatus != TFileStatus::Failed || failed, "a failed file ends the save");
        Expect(e.FPath == JoinOutputPath(out, e.FFileName), "the path of an event");
    }
    return 0;
}

#include "output/SaveRun.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/Checks.h"
#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/ReaderSupport.h"
#include "core/TSpectrum.h"
#include "core/TVect.h"
#include "output/ExportFiles.h"
#include "output/KeyCompare.h"
#include "output/OutputDir.h"
#include "output/PlanChecks.h"
#include "output/SaveAhead.h"
#include "output/Templates.h"

namespace corvalen {

std::string LengthQuestionText(std::size_t minLength) {
    std::string text = "Not all of the spectra have the sime size.";
    text += "\rLT 9x requires equally sized spectra within series, so if you are preparing";
    text += "\rspectra for LT 9x, it is recommended to choose 'YES'.";
    text += "\r(To prevent this message from showing in the future, first shift spectra and cut "
            "them afterwards)";
    text += "\rResize mismatched spectra to the minimum size of " + std::to_string(minLength) + "?";
    text += "\r(Only trailing channels will be removed)";
    return text;
}

TLengthCheck CheckSpectraLengths(std::span<TSpectrum* const> spectra, TLengthQuestion& question) {
    if (spectra.empty()) return TLengthCheck::NoSpectra;
    std::size_t smallest = spectra.front()->FData.Length();
    bool equal = true;
    for (const TSpectrum* spectrum : spectra) {
        const std::size_t length = spectrum->FData.Length();
        equal = equal && length == smallest;
        smallest = std::min(smallest, length);
    }
    if (equal) return TLengthCheck::Equal;
    switch (question.AskResize(LengthQuestionText(smallest), smallest)) {
        case TResizeAnswer::Yes:
            for (TSpectrum* spectrum : spectra) spectrum->FData.SetLength(smallest);
            return TLengthCheck::Resized;
        case TResizeAnswer::No:
            return TLengthCheck::Kept;
        case TResizeAnswer::Cancel:
            break;
    }
    return TLengthCheck::Aborted;
}

std::size_t FirstLengthMismatch(std::span<TSpectrum* const> spectra) {
    for (std::size_t i = 1; i < spectra.size(); ++i)
        if (spectra[i]->FData.Length() != spectra[0]->FData.Length()) return i;
    return spectra.size();
}

std::size_t FirstLengthMismatch(std::span<const std::size_t> lengths) {
    for (std::size_t i = 1; i < lengths.size(); ++i)
        if (lengths[i] != lengths[0]) return i;
    return lengths.size();
}

std::vector<TSpectrumGroup> GroupByRoot(std::span<TSpectrum* const> spectra,
                                        std::int32_t rootLength, const TOutputSettings& settings) {
    std::vector<TSpectrumGroup> groups;
    for (std::size_t position = 0; position < spectra.size(); ++position) {
        std::string key;
        if (rootLength == -1)
            key = spectra.front()->FName;
        else if (rootLength >= 1)
            key = NamePrefix(spectra[position]->FName, static_cast<std::size_t>(rootLength));
        auto group = std::find_if(groups.begin(), groups.end(), [&](const TSpectrumGroup& g) {
            return settings.KeysEqual(g.FKey, key);
        });
        if (group == groups.end()) {
            groups.push_back({std::move(key), {}});
            group = std::prev(groups.end());
        }
        group->FMembers.push_back(position);
    }
    return groups;
}

namespace {

// One file of a save run. Every name, index and member list is known before the first file is
// written; only the answers to the existing-file question decide which files are written.
// A file of one spectrum is named by its spectrum's FNewFileName; what a sum or a file of many
// has beyond it is kept out of line.
struct TPlannedFile {
    struct TMore {
        std::string FFileName;
        std::string FGroupKey;                 // sums: the group
        std::vector<std::size_t> FMembers;     // sums: positions of the summed spectra; a file of
                                               // many spectra: the positions of all it holds
        std::vector<TPlannedFile> FEntries;    // a file of many spectra (palsfit): each spectrum or
                                               // sum as it would be planned on its own
    };
    const TSpectrum* FSpectrum = nullptr;  // its name, old title and header lines (and data)
    std::size_t FIndex = 0;
    std::size_t FPosition = 0;             // single spectra: the place in the saved list
    std::unique_ptr<TMore> FMore;

    const std::string& FileName() const { return FMore ? FMore->FFileName : FSpectrum->FNewFileName; }
    const std::string& GroupKey() const {
        static const std::string none;
        return FMore ? FMore->FGroupKey : none;
    }
    const std::vector<std::size_t>& Members() const {
        static const std::vector<std::size_t> none;
        return FMore ? FMore->FMembers : none;
    }
    const std::vector<TPlannedFile>& Entries() const {
        static const std::vector<TPlannedFile> none;
        return FMore ? FMore->FEntries : none;
    }
};

// Whether the planned file holds many spectra.
bool HoldsMany(const TPlannedFile& file) { return !file.Entries().empty(); }

// The files of a run in the order they are written. A sum file's spectrum is its group's head:
// a copy of the group's first member (old title, header lines, maximum position) named by the
// key. Its data is the sum of its members, which MakeFile adds up.
std::vector<TPlannedFile> PlanEachFile(std::span<TSpectrum* const> spectra, TSaveMode mode,
                                       const TOutputSettings& settings,
                                       std::vector<std::unique_ptr<TSpectrum>>& heads) {
    std::vector<TPlannedFile> plan;
    if (mode == TSaveMode::Spectra) {
        plan.reserve(spectra.size());
        for (std::size_t i = 0; i < spectra.size(); ++i) {
            TPlannedFile file;
            file.FSpectrum = spectra[i];
            file.FIndex = settings.KeyIndex(i);
            file.FPosition = i;
            plan.push_back(std::move(file));
        }
        return plan;
    }
    // With partial sums a sum is written after every FGroupsSize members; what is left is
    // written at the group's end.
    const bool partial = settings.FSumGroups && settings.FGroupsSize > 0;
    for (TSpectrumGroup& group :
         GroupByRoot(spectra, settings.FAutoRecon ? settings.FRootLength : -1, settings)) {
        heads.push_back(TSpectrum::CreateCopy(*spectra[group.FMembers.front()]));
        heads.back()->FName = group.FKey;
        const std::size_t size = group.FMembers.size();
        const std::size_t groupSize = partial ? static_cast<std::size_t>(settings.FGroupsSize) : size;
        std::size_t counter = 1;  // e: the number of the sum within its group
        for (std::size_t j = 0; j < size; j += groupSize, ++counter) {
            const auto first = group.FMembers.begin() + static_cast<std::ptrdiff_t>(j);
            const auto last = first + static_cast<std::ptrdiff_t>(std::min(groupSize, size - j));
            TPlannedFile file;
            file.FSpectrum = heads.back().get();
            file.FIndex = counter;
            file.FMore = std::make_unique<TPlannedFile::TMore>(TPlannedFile::TMore{
                ExpandSumName(group.FKey, counter, settings), group.FKey, std::vector<std::size_t>(first, last), {}});
            plan.push_back(std::move(file));
        }
    }
    return plan;
}

// The files of a run. A kind of many spectra a file takes them (or the sums) in order, up to
// PalsfitSpectraPerFile a file, named after the first file's name with a counter for the
// further ones; the file's own spectrum is an empty one (it has no header of its own).
std::vector<TPlannedFile> PlanFiles(std::span<TSpectrum* const> spectra, TSaveMode mode,
                                    const TOutputSettings& settings,
                                    std::vector<std::unique_ptr<TSpectrum>>& heads) {
    std::vector<TPlannedFile> each = PlanEachFile(spectra, mode, settings, heads);
    if (!WritesManyPerFile(settings.FWriteAs) || each.empty()) return each;
    heads.push_back(std::make_unique<TSpectrum>());
    std::vector<TPlannedFile> plan;
    const std::string firstName = each.front().FileName();
    for (std::size_t i = 0, counter = 1; i < each.size(); i += PalsfitSpectraPerFile, ++counter) {
        TPlannedFile file;
        file.FSpectrum = heads.back().get();
        file.FIndex = counter;
        file.FMore = std::make_unique<TPlannedFile::TMore>(
            TPlannedFile::TMore{PalsfitFileName(firstName, counter), each[i].GroupKey(), {}, {}});
        std::vector<std::size_t>& members = file.FMore->FMembers;
        for (std::size_t j = i; j < std::min(each.size(), i + PalsfitSpectraPerFile); ++j) {
            if (each[j].Members().empty())
                members.push_back(each[j].FPosition);
            else
                members.insert(members.end(), each[j].Members().begin(), each[j].Members().end());
            file.FMore->FEntries.push_back(std::move(each[j]));
        }
        plan.push_back(std::move(file));
    }
    return plan;
}

// The title of a spectrum (or sum) in a file of many: its title as another kind gives it, or
// its name when that is empty.
std::string EntryTitle(const TPlannedFile& entry, const TOutputSettings& settings) {
    std::optional<double> key;
    if (settings.FIncludeConstants) key = KeyValueOf(entry.FIndex, settings);
    std::string title = ExportTitle(*entry.FSpectrum, entry.FIndex, key, settings);
    return title.empty() ? entry.FSpectrum->FName : title;
}

// The number of channels a planned spectrum or sum has: a sum has its first member's.
std::size_t EntryChannels(std::span<TSpectrum* const> spectra, const TPlannedFile& entry) {
    return ChannelCount(entry.Members().empty() ? entry.FSpectrum->FData
                                               : spectra[entry.Members().front()]->FData);
}

// What is made of a planned file ahead of writing it: a sum's data (which can fail), then the
// channel text (which can fail for a value that cannot be written).
struct TMadeFile {
    std::string FText;
    std::optional<double> FLargestMove;
    std::vector<TVect> FEntryData;     // a file of many: the data of each spectrum or sum
    std::exception_ptr FSumError;
    std::exception_ptr FTextError;
    std::optional<TReadyFile> FReady;  // made by a thread ahead: the file written to its temporary
};

// A sum starts as its first member's data (its length too) and has each further member's added
// over the common length.
// The data of a planned spectrum, or its sum (which can fail) into sum.
const TVect& EntryData(std::span<TSpectrum* const> spectra, const TPlannedFile& file, TSpectrum& sum) {
    if (file.Members().empty()) return file.FSpectrum->FData;
    sum.CopyData(*spectra[file.Members().front()]);
    for (std::size_t m = 1; m < file.Members().size(); ++m) sum.AddData(*spectra[file.Members()[m]]);
    return sum.FData;
}

TMadeFile MakeFile(std::span<TSpectrum* const> spectra, const TPlannedFile& file,
                   const TOutputSettings& kind, TOutputDir* dir = nullptr,
                   const TOutputSettings* settings = nullptr,
                   std::optional<std::string> channels = std::nullopt) {
    TMadeFile made;
    if (channels) {  // the channel text made while the batch was read
        made.FText = std::move(*channels);
        if (dir)
            made.FReady = MakeReadyFile(*file.FSpectrum, *dir, file.FileName(), file.FIndex, *settings, made.FText);
        return made;
    }
    if (HoldsMany(file)) {
        // The text is laid out at the file's turn, when its titles read the clock.
        try {
            for (const TPlannedFile& entry : file.Entries()) {
                TSpectrum sum;
                const TVect& data = EntryData(spectra, entry, sum);
                if (&data == &sum.FData)
                    made.FEntryData.push_back(std::move(sum.FData));
                else
                    made.FEntryData.push_back(data);
            }
        } catch (...) {
            made.FSumError = std::current_exception();
        }
        return made;
    }
    TSpectrum sum;
    const TVect* data = &file.FSpectrum->FData;
    if (!file.Members().empty()) {
        try {
            sum.CopyData(*spectra[file.Members().front()]);
            for (std::size_t m = 1; m < file.Members().size(); ++m)
                sum.AddData(*spectra[file.Members()[m]]);
            data = &sum.FData;
        } catch (...) {
            made.FSumError = std::current_exception();
            return made;
        }
    }
    try {
        made.FText = kind.FWriteAs == TWriteAs::LT ? ChannelText(*data)
                                                   : ExportBody(kind.FWriteAs, *data, &made.FLargestMove);
    } catch (...) {
        made.FTextError = std::current_exception();
        return made;
    }
    // A file that does not exist yet asks no question: it is written now, and only renamed
    // into place at its turn (or dropped, when the run does not get to it).
    if (dir)
        made.FReady = MakeReadyFile(*file.FSpectrum, *dir, file.FileName(), file.FIndex, *settings,
                                    made.FText);
    return made;
}

// Makes the files of a run ahead of the file being written: on jobs - 1 threads, at most a few
// files per thread ahead, while the writing loop takes them in order and makes one itself when
// no thread has taken it yet (with one job it makes them all, each when its file comes). What is
// made depends on the counts alone, so making it early changes nothing; what is made for a
// skipped file is thrown away, and errors come out where the loop meets them.
class TFilesAhead {
public:
    TFilesAhead(std::span<TSpectrum* const> spectra, const std::vector<TPlannedFile>& plan,
                unsigned jobs, TOutputDir& dir, const TOutputSettings& settings, TSaveAhead* madeAhead)
        : FSpectra(spectra), FPlan(plan), FDir(dir), FSettings(settings), FMadeAhead(madeAhead),
          FAhead(4 * std::size_t{std::max(jobs, 1u)}), FSlots(std::min(plan.size(), FAhead)) {
        // A thread for every job but the caller's, and no more than files after the first.
        const std::size_t threads =
            std::min<std::size_t>(jobs > 1 ? jobs - 1 : 0, plan.empty() ? 0 : plan.size() - 1);
        try {
            for (std::size_t t = 0; t < threads; ++t) FThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads: the writing loop makes what they would have made.
        }
    }
    ~TFilesAhead() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FRoom.notify_all();
    }  // the threads are joined here, before the slots go
    TFilesAhead(const TFilesAhead&) = delete;
    TFilesAhead& operator=(const TFilesAhead&) = delete;

    // What is made of file i, the file the loop is at; it stays the loop's until Done(i).
    TMadeFile& Take(std::size_t i) {
        std::unique_lock lock(FMutex);
        if (FNext == i) {
            ++FNext;
            lock.unlock();
            Keep(i, Make(i, false));
            lock.lock();
        } else {
            FReady.wait(lock, [&] { return Slot(i).FReady && Slot(i).FIndex == i; });
        }
        return Slot(i).FMade;
    }

    // File i is done with: what was made of it is dropped and the threads may go one file
    // further. They are woken once their lead has fallen to half, not for every file.
    void Done(std::size_t i) {
        TMadeFile dropped;
        bool wake = false;
        {
            std::lock_guard lock(FMutex);
            std::swap(dropped, Slot(i).FMade);  // nothing while a thread still makes it
            Slot(i).FReady = false;  // the place of file i + FAhead now
            FDone = i + 1;
            FNext = std::max(FNext, FDone);
            wake = FNext - FDone <= FAhead / 2;
        }
        if (wake) FRoom.notify_all();
    }

private:
    // The files in the making are those from FDone on, fewer than FAhead: file i has the place
    // i % FAhead.
    struct TSlot {
        bool FReady = false;
        std::size_t FIndex = 0;
        TMadeFile FMade;
    };
    TSlot& Slot(std::size_t i) { return FSlots[i % FSlots.size()]; }

    // File i made, or taken from what was made of it while the batch was read; ready: a file
    // whose name is free is written to its temporary now.
    TMadeFile Make(std::size_t i, bool ready) {
        const TPlannedFile& file = FPlan[i];
        TSaveAhead::TTaken taken;
        if (FMadeAhead) {
            TMadeFile made;
            try {
                // A sum by its first member.
                taken = FMadeAhead->Take(file.Members().empty() ? file.FPosition : file.Members().front(),
                                         file.FileName());
            } catch (...) {
                made.FTextError = std::current_exception();
                return made;
            }
            made.FSumError = taken.FSumError;
            made.FTextError = taken.FTextError;
            made.FReady = std::move(taken.FReady);
            if (made.FSumError || made.FTextError || made.FReady) return made;
        }
        return ready ? MakeFile(FSpectra, file, FSettings, &FDir, &FSettings, std::move(taken.FChannels))
                     : MakeFile(FSpectra, file, FSettings, nullptr, nullptr, std::move(taken.FChannels));
    }

    // Keeps what was made of file i unless the file was skipped meanwhile.
    void Keep(std::size_t i, TMadeFile made) {
        std::lock_guard lock(FMutex);
        if (i < FDone) return;
        Slot(i).FReady = true;
        Slot(i).FIndex = i;
        Slot(i).FMade = std::move(made);
    }  // a dropped `made` goes after the lock

    void Work() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FRoom.wait(lock, [&] {
                return FStop || FNext >= FPlan.size() || FNext < FDone + FAhead;
            });
            if (FStop || FNext >= FPlan.size()) return;
            const std::size_t i = FNext++;
            lock.unlock();
            Keep(i, Make(i, !HoldsMany(FPlan[i])));
            FReady.notify_one();  // only the writing loop waits for a file
            lock.lock();
        }
    }

    std::span<TSpectrum* const> FSpectra;
    const std::vector<TPlannedFile>& FPlan;
    TOutputDir& FDir;
    const TOutputSettings& FSettings;
    TSaveAhead* FMadeAhead;
    const std::size_t FAhead;
    std::vector<TSlot> FSlots;
    std::mutex FMutex;
    std::condition_variable FReady;  // a file is made
    std::condition_variable FRoom;   // a file is done with, or the run ends
    std::size_t FNext = 0;  // the first file no one has taken
    std::size_t FDone = 0;  // the files before it are written or skipped
    bool FStop = false;
    std::vector<std::jthread> FThreads;  // last: joined first
};

// Writes one file of the run and records what happened; a failure is recorded and thrown on.
void WriteAndRecord(const TPlannedFile& file, TOutputDir& dir,
                    OverwriteAnswer& answer, const TOutputSettings& settings,
                    TOverwriteQuestion& question, TSaveReport& report,
                    const TFileObserver& observer, const TChannelTextSource& channelText,
                    TReadyFile* ready, const std::optional<double>& largestMove) {
    const auto record = [&](TFileEvent event, std::string_view bytes) {
        if (event.FStatus == TFileStatus::Written && largestMove) event.FLargestMove = largestMove;
        event.FGroupKey = file.GroupKey();
        event.FMembers = file.Members();
        report.FEvents.push_back(std::move(event));
        if (observer) observer(report.FEvents.back(), bytes);
    };
    std::string content;
    TFileEvent event;
    try {
        event = WriteSpectrumFile(*file.FSpectrum, dir, file.FileName(), answer, file.FIndex,
                                  settings, question, observer ? &content : nullptr, channelText,
                                  ready);
    } catch (const std::exception& error) {
        event.FStatus = TFileStatus::Failed;
        event.FFileName = file.FileName();
        event.FPath = dir.PathOf(file.FileName());
        event.FIndex = file.FIndex;
        event.FPosition = file.FPosition;
        event.FStateAfter = answer;
        event.FDecision = answer;
        event.FMessage = error.what();
        record(std::move(event), {});
        throw;
    }
    record(std::move(event), content);
}

}  // namespace

namespace {

// The text of a file of many spectra, its titles read now; its largest rounding move into made.
std::string ManyText(const TPlannedFile& file, TMadeFile& made, const TOutputSettings& settings) {
    std::vector<TPalsfitEntry> entries;
    for (std::size_t e = 0; e < file.Entries().size(); ++e)
        entries.push_back({EntryTitle(file.Entries()[e], settings), &made.FEntryData[e]});
    return PalsfitText(entries, &made.FLargestMove);
}

// What a kind of file asks of the save, checked before the rest of the plan: a melt file's name
// is a MATLAB name; the spectra of a file of many have one number of channels and titles of one
// line that tell them apart. fileAtFault receives the file of a fault.
void CheckKindPlan(std::span<TSpectrum* const> spectra, std::span<const TPlannedFile> plan,
                   const TOutputSettings& settings, std::size_t& fileAtFault) {
    const auto label = [&](const TPlannedFile& entry) {
        const auto named = [&](std::size_t position) {
            return ShowControlCharacters(settings.SpectrumLabel(position));
        };
        if (entry.Members().empty()) return named(entry.FPosition);
        std::string text = "the sum of " + named(entry.Members().front());
        if (entry.Members().size() > 1)
            text += " to " + named(entry.Members().back()) + " (" + std::to_string(entry.Members().size()) +
                    " spectra)";
        return text;
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TPlannedFile& file = plan[i];
        fileAtFault = i;
        CheckOutputFileName(file.FileName());  // a name that is no file name is told as such first
        if (settings.FWriteAs == TWriteAs::Melt && !IsMatlabStem(file.FileName()))
            throw CorvalenError(MatlabNameMessage(file.FileName()));
        if (!HoldsMany(file)) continue;
        const std::size_t channels = EntryChannels(spectra, file.Entries().front());
        std::unordered_map<std::string, std::size_t> titles;
        for (std::size_t e = 0; e < file.Entries().size(); ++e) {
            const TPlannedFile& entry = file.Entries()[e];
            if (const std::size_t c = EntryChannels(spectra, entry); c != channels)
                throw CorvalenError("the spectra of one " + std::string(WriteAsName(settings.FWriteAs)) +
                                    " file must have the same number of channels: " +
                                    label(file.Entries().front()) + " has " + std::to_string(channels) +
                                    ", " + label(entry) + " has " + std::to_string(c) + " (" +
                                    ShowControlCharacters(file.FileName()) + "); cut them to one length first");
            std::string title;
            try {
                title = EntryTitle(entry, settings);
            } catch (const std::exception&) {
                continue;  // a key text that is not a number fails at its file, as it always has
            }
            CheckWrittenLine(title, "the title of " + label(entry));
            const auto [earlier, added] = titles.try_emplace(title, e);
            if (!added)
                throw CorvalenError(label(file.Entries()[earlier->second]) + " and " + label(entry) +
                                    " would both have the title '" + ShowControlCharacters(title) + "' in " +
                                    ShowControlCharacters(file.FileName()) +
                                    "; add [N] or [C] to the title format");
        }
    }
}

// The whole save, checked before its first file. fileAtFault receives the file of a fault.
void CheckSavePlan(std::span<const TPlannedFile> plan, const std::string& directory,
                   const TOutputSettings& settings, std::size_t& fileAtFault) {
    // A spectrum as messages name it; a sum by the spectra it adds up.
    const auto spectrumLabel = [&](std::size_t position) {
        return ShowControlCharacters(settings.SpectrumLabel(position));
    };
    const auto label = [&](const TPlannedFile& file) {
        if (file.Members().empty()) return spectrumLabel(file.FPosition);
        std::string text = "the sum of " + spectrumLabel(file.Members().front());
        if (file.Members().size() > 1)
            text += " to " + spectrumLabel(file.Members().back()) + " (" +
                    std::to_string(file.Members().size()) + " spectra)";
        return text;
    };
    // The constants are the same in every file: a text that is no number fails at the first.
    if (!plan.empty()) {
        fileAtFault = 0;
        CheckConstantTexts(settings);
    }
    const TNameLimits limits = NameLimits(directory);
    std::unordered_map<std::string_view, std::size_t> names;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TPlannedFile& file = plan[i];
        fileAtFault = i;
        CheckOutputFileName(file.FileName());
        CheckNameLength(limits, directory, file.FileName(), label(file));
        // Every line of the header the file will have: the title lines of a file of many
        // spectra are its entries', checked with them; csv and melt files have none.
        if (settings.FWriteAs == TWriteAs::TwoColumn) {
            std::optional<double> key;
            bool keyKnown = true;
            try {
                if (settings.FIncludeConstants) key = KeyValueOf(file.FIndex, settings);
            } catch (const std::exception&) {
                keyKnown = false;  // a key text that is not a number fails at its file, as it always has
            }
            const std::vector<std::string> lines =
                keyKnown ? ExportHeaderLines(settings.FWriteAs, *file.FSpectrum, file.FIndex, key, settings)
                         : std::vector<std::string>();
            for (std::size_t h = 0; h < lines.size(); ++h)
                CheckWrittenLine(lines[h], (h == 0 ? std::string("the title of ")
                                                   : "header line " + std::to_string(h + 1) + " of ") +
                                               label(file));
        } else if (settings.FWriteAs != TWriteAs::LT) {
        } else if (settings.FIncludeConstants) {
            std::optional<double> key;
            try {
                key = KeyValueOf(file.FIndex, settings);
            } catch (const std::exception&) {
                // A key text that is not a number fails at its file, as it always has.
            }
            if (key)
                CheckWrittenLine(ExpandTitle(*file.FSpectrum, file.FIndex, *key, settings),
                                 "the title of " + label(file));
        } else {
            if (!file.FSpectrum->FOldTitle.empty())
                CheckWrittenLine(file.FSpectrum->FOldTitle, "the title of " + label(file));
            for (std::size_t h = 0; h < file.FSpectrum->FHeader.size(); ++h)
                CheckWrittenLine(file.FSpectrum->FHeader[h],
                                 "header line " + std::to_string(h + 1) + " of " + label(file));
        }
        const auto [first, added] = names.try_emplace(file.FileName(), i);
        if (!added) {
            // Sums of different groups are told apart by their root, all else by the counter.
            const TPlannedFile& earlier = plan[first->second];
            const bool groups = !file.Members().empty() && !earlier.Members().empty() &&
                                !settings.KeysEqual(earlier.GroupKey(), file.GroupKey());
            throw CorvalenError(label(earlier) + " and " + label(file) +
                                " would both be written to " +
                                ShowControlCharacters(file.FileName()) + "; add " +
                                (groups ? "[R]" : "[C]") + " to the file name format");
        }
    }
}

}  // namespace

std::vector<std::string> PlannedFileNames(std::span<TSpectrum* const> spectra, TSaveMode mode,
                                          const TOutputSettings& settings) {
    std::vector<std::string> names;
    if (mode == TSaveMode::Spectra) {
        names.reserve(spectra.size());
        for (const TSpectrum* spectrum : spectra) names.push_back(spectrum->FNewFileName);
        return names;
    }
    std::vector<std::unique_ptr<TSpectrum>> heads;
    for (TPlannedFile& file : PlanFiles(spectra, mode, settings, heads))
        names.push_back(file.FileName());
    return names;
}

namespace {

// The files written into a new folder's hidden folder (every event of the run is Written but a
// failed last one) put where they would be had they been written into the folder itself, which
// has files now: in order, each under the answer state as the file would have met it. Gives the
// error that ends the run there, if one does.
std::exception_ptr MoveIntoFolder(TNewFolder& folder, const std::string& directory, bool sync,
                                  TOverwriteQuestion& question, TSaveReport& report,
                                  std::size_t firstEvent) {
    std::exception_ptr failure;
    try {
        TOutputDir dir(directory, sync);
        OverwriteAnswer answer = OverwriteAnswer::Yes;
        std::size_t e = firstEvent;
        for (; e < report.FEvents.size(); ++e) {
            TFileEvent& event = report.FEvents[e];
            if (event.FStatus != TFileStatus::Written) break;  // the failed last one
            try {
                for (bool exists = dir.Exists(event.FFileName);; exists = true) {
                    bool asked = false;
                    OverwriteAnswer decided = answer;
                    const bool write =
                        StepOverwriteAnswer(answer, exists, question, event.FPath, &asked, &decided);
                    event.FAsked = event.FAsked || asked;
                    event.FDecision = decided;
                    event.FStateAfter = answer;
                    if (!write) {
                        folder.DropFile(event.FFileName);
                        event.FStatus = TFileStatus::Skipped;
                        event.FKeyValue.reset();
                        event.FBytes = 0;
                        break;
                    }
                    const int error = folder.MoveFile(dir, event.FFileName, exists);
                    if (error == 0) break;
                    if (error != EEXIST) ThrowFileError(error);
                }
            } catch (const std::exception& error) {
                event.FStatus = TFileStatus::Failed;
                event.FBytes = 0;
                event.FKeyValue.reset();
                event.FMessage = error.what();
                failure = std::current_exception();
                ++e;
                break;
            }
            if (answer == OverwriteAnswer::NoToAll) {
                report.FStoppedByNoToAll = true;
                ++e;
                break;
            }
        }
        // The run ends where the moves ended: what comes after was never reached.
        if (e < report.FEvents.size() && (failure || report.FStoppedByNoToAll))
            report.FEvents.erase(report.FEvents.begin() + static_cast<std::ptrdiff_t>(e),
                                 report.FEvents.end());
        dir.Sync();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    return failure;
}

}  // namespace

namespace {

// "1 channel", "3 header lines".
std::string Count(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// What would change when header lines and n channels are written and read back, or "".
std::string ReadBackChange(const std::vector<std::string>& header, bool titled, std::size_t channels) {
    // Lines of ten counts read alike whatever the header: one such line stands for all of them.
    const std::size_t full = channels >= 10 ? 10 : 0, rest = channels % 10;
    TVect zeros;
    zeros.SetLength(full + rest + 1);
    std::string text = JoinFileLines(header);
    if (!header.empty()) text += "\r\n";
    text += ChannelText(zeros);
    const std::size_t expected = full + rest;
    const std::string title = titled ? header.front() : std::string();
    const std::vector<std::string> lines(header.begin() + (titled ? 1 : 0), header.end());

    TSpectrum back;
    try {
        back.LoadTextBytes(text);
    } catch (const std::exception& e) {
        return std::string("it would not be read back (") + e.what() + ")";
    }
    std::vector<std::string> changes;
    if (back.FOldTitle != title && !reader::Trimmed(title).empty())
        changes.push_back(back.FOldTitle.empty() ? "the title '" + title + "' would be lost"
                                                 : "the title '" + title + "' would read back as '" +
                                                       back.FOldTitle + "'");
    bool sameHeader = back.FHeader.size() == lines.size();
    for (std::size_t i = 0; sameHeader && i < lines.size(); ++i) {
        double a = 0.0, b = 0.0;
        sameHeader = ReadTextValue(reader::Trimmed(lines[i]), a) && ReadTextValue(back.FHeader[i], b)
                         ? a == b
                         : lines[i] == back.FHeader[i];
    }
    if (back.FHeader.size() != lines.size())
        changes.push_back(Count(back.FHeader.size(), "header line") + " in place of " +
                          std::to_string(lines.size()));
    else if (!sameHeader)
        changes.push_back("other header values");
    const std::size_t got = back.FData.Length() > 0 ? back.FData.Length() - 1 : 0;
    if (got > expected) changes.push_back(Count(got - expected, "more channel"));
    if (got < expected) changes.push_back(Count(expected - got, "channel") + " fewer");
    // A file that begins with the 16-bit value -1 is read as a .Chn file wherever its size, or
    // the bytes of a header's date and time, agree with one: from its size on, out of this
    // sample's sight.
    if (text.size() >= 2 && text[0] == '\xff' && text[1] == '\xff')
        changes.push_back("it begins with the bytes FF FF of a .Chn file and may be read back as one");
    std::string joined;
    for (const std::string& c : changes) joined += (joined.empty() ? "" : "; ") + c;
    return joined;
}

}  // namespace

std::vector<TFinding> CheckReadBack(std::span<TSpectrum* const> spectra, TSaveMode mode,
                                    const TOutputSettings& settings, std::optional<std::size_t> length,
                                    std::span<const std::size_t> lengths) {
    std::vector<TFinding> findings;
    // Files of the other kinds carry their titles in lines no reader takes for counts.
    if (settings.FWriteAs != TWriteAs::LT) return findings;
    try {
        // Constants that are no numbers, and lines that may not be written, fail the save.
        CheckConstantTexts(settings);
        std::vector<std::unique_ptr<TSpectrum>> heads;
        const std::vector<TPlannedFile> plan = PlanFiles(spectra, mode, settings, heads);
        const auto label = [&](std::size_t position) {
            return ShowControlCharacters(settings.FSpectrumLabel ? settings.SpectrumLabel(position)
                                                                 : spectra[position]->FName);
        };
        for (const TPlannedFile& file : plan) {
            std::vector<std::string> header;
            bool titled = false;
            if (settings.FIncludeConstants) {
                double key = 0.0;
                try {
                    key = KeyValueOf(file.FIndex, settings);
                } catch (const std::exception&) {
                    continue;  // the save reports it
                }
                header = {ExpandTitle(*file.FSpectrum, file.FIndex, key, settings),
                          ConstantText(*file.FSpectrum, ConstantLine::Calibration, settings),
                          FormatGeneral5(key), ConstantText(*file.FSpectrum, ConstantLine::Fwhm, settings)};
                titled = true;
            } else {
                titled = !file.FSpectrum->FOldTitle.empty();
                if (titled) header.push_back(file.FSpectrum->FOldTitle);
                header.insert(header.end(), file.FSpectrum->FHeader.begin(), file.FSpectrum->FHeader.end());
            }
            if (std::any_of(header.begin(), header.end(),
                            [](const std::string& line) { return !ForbiddenInLine(line).empty(); }))
                continue;
            const std::size_t position = file.Members().empty() ? file.FPosition : file.Members().front();
            const std::size_t dataLength = length               ? *length
                                           : !lengths.empty() ? lengths[position]
                                                              : spectra[position]->FData.Length();
            const std::string change = ReadBackChange(header, titled, dataLength > 0 ? dataLength - 1 : 0);
            if (change.empty()) continue;
            TFinding f{TCheck::ReadBack, {}, {}};
            std::string name;
            if (file.Members().empty()) {
                f.FSpectra = {file.FPosition};
                name = label(file.FPosition);
            } else {
                f.FSpectra = file.Members();
                name = "the sum of " + label(file.Members().front());
                if (file.Members().size() > 1)
                    name += " to " + label(file.Members().back()) + " (" +
                            std::to_string(file.Members().size()) + " spectra)";
            }
            f.FText = "the file of " + name + " would not read back as written: " + change;
            findings.push_back(std::move(f));
        }
    } catch (const std::exception&) {
        // Whatever fails here fails the save with its message.
    }
    return findings;
}

void SaveSpectraFiles(std::span<TSpectrum* const> spectra, TSaveMode mode,
                      const std::string& directory, const TOutputSettings& settings,
                      TOverwriteQuestion& question, TSaveReport& report,
                      const TFileObserver& observer, unsigned jobs, TSaveAhead* madeAhead,
                      bool newFolder) {
    std::vector<std::unique_ptr<TSpectrum>> heads;
    const std::vector<TPlannedFile> plan = PlanFiles(spectra, mode, settings, heads);

    // The whole plan is checked before the first file: a fault is reported at its file.
    TOutputSettings labelled = settings;
    if (!labelled.FSpectrumLabel)
        labelled.FSpectrumLabel = [&](std::size_t position) { return spectra[position]->FName; };
    std::size_t fileAtFault = 0;
    try {
        CheckKindPlan(spectra, plan, labelled, fileAtFault);
        CheckSavePlan(plan, directory, labelled, fileAtFault);
    } catch (const std::exception& error) {
        const TPlannedFile& file = plan[fileAtFault];
        TFileEvent event;
        event.FStatus = TFileStatus::Failed;
        event.FFileName = file.FileName();
        event.FPath = JoinOutputPath(directory, file.FileName());
        event.FIndex = file.FIndex;
        event.FPosition = file.FPosition;
        event.FMessage = error.what();
        event.FGroupKey = file.GroupKey();
        event.FMembers = file.Members();
        report.FEvents.push_back(std::move(event));
        if (observer) observer(report.FEvents.back(), {});
        throw;
    }

    std::optional<TNewFolder> folder;
    if (newFolder) {
        folder.emplace(directory);
        if (!*folder) folder.reset();
    }
    TOutputDir dir(folder ? folder->HiddenPath() : directory, settings.FSync, directory);
    if (!folder) dir.RemoveStaleTemporaries();
    {
        std::vector<std::string> existing;
        for (const TPlannedFile& file : plan)
            if (dir.Exists(file.FileName())) existing.push_back(dir.PathOf(file.FileName()));
        question.BeforeSaving(existing);
    }

    const std::size_t firstEvent = report.FEvents.size();
    report.FEvents.reserve(firstEvent + plan.size());  // one event a file, none of them moved
    std::exception_ptr failure;
    OverwriteAnswer answer = OverwriteAnswer::Yes;
    try {
        TFilesAhead ahead(spectra, plan, jobs, dir, settings, madeAhead);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            TMadeFile& made = ahead.Take(i);
            // A sum that cannot be added up ends the run before its file, as adding it does.
            if (made.FSumError) std::rethrow_exception(made.FSumError);
            WriteAndRecord(plan[i], dir, answer, settings, question, report, observer, [&] {
                if (made.FTextError) std::rethrow_exception(made.FTextError);
                if (HoldsMany(plan[i])) return ManyText(plan[i], made, settings);
                return std::move(made.FText);
            }, made.FReady ? &*made.FReady : nullptr, made.FLargestMove);
            ahead.Done(i);
            if (answer == OverwriteAnswer::NoToAll) {
                report.FStoppedByNoToAll = true;
                break;
            }
        }
    } catch (...) {
        if (!folder) {
            // The files written before the failure stay, and reach the disk as the others would.
            try {
                dir.Sync();
            } catch (const std::exception&) {
            }
            throw;
        }
        failure = std::current_exception();
    }
    if (folder) {
        // Every file is whole in the hidden folder (the threads are done): it becomes the folder.
        if (!failure) {
            try {
                dir.Sync();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!folder->Publish(settings.FSync)) {
            // A folder with files has appeared: the files go into it one by one.
            std::exception_ptr moved =
                MoveIntoFolder(*folder, directory, settings.FSync, question, report, firstEvent);
            if (moved) failure = moved;
        }
        if (failure) std::rethrow_exception(failure);
        return;
    }
    dir.Sync();
}

std::string RoundingFinding(const TSaveReport& report) {
    std::size_t files = 0;
    const TFileEvent* largest = nullptr;
    for (const TFileEvent& e : report.FEvents) {
        if (e.FStatus != TFileStatus::Written || !e.FLargestMove || *e.FLargestMove <= 0.0) continue;
        ++files;
        if (!largest || *e.FLargestMove > *largest->FLargestMove) largest = &e;
    }
    if (!largest) return {};
    return "counts rounded to integers keeping each spectrum's total in " + std::to_string(files) +
           (files == 1 ? " file" : " files") + ": a channel moved by up to " +
           FormatGeneral(*largest->FLargestMove, 3) + " (" + ShowControlCharacters(largest->FPath) + ")";
}

}  // namespace corvalen

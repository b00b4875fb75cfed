#include "output/SaveAhead.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TSpectrum.h"
#include "output/KeyCompare.h"
#include "output/OutputDir.h"
#include "output/Templates.h"

namespace corvalen {

namespace {

// Descriptors left to everything else the run opens (inputs, the save's own files ahead).
constexpr std::size_t KeptDescriptors = 512;

// The key values of positions 0 .. count - 1 as FormatChange adds them up; nothing when a key
// text is not a number or the sum leaves the doubles before the end of the list.
std::optional<std::vector<double>> KeyValues(const TOutputSettings& settings, std::size_t count) {
    std::vector<double> keys;
    try {
        double key = StrToFloat(settings.FKeyInit);
        const double step = StrToFloat(settings.FKeyStep);
        keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            keys.push_back(key);
            key = key + step;
            if (!std::isfinite(key)) return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return keys;
}

// The folder at path, or the nearest one above it that exists.
std::string NearestFolder(const std::string& path) {
    std::filesystem::path folder = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? folder.string() : std::string();
        if (errno != ENOENT) return {};
        const std::filesystem::path parent = folder.has_relative_path() ? folder.parent_path() : folder;
        if (parent.empty()) return ".";
        if (parent == folder) return {};
        folder = parent;
    }
    return {};
}

// As many descriptors as this process may have, raised to what it is allowed.
std::size_t OpenFilesAllowed(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        const rlimit more{wanted, wanted};  // where the process may raise its hard limit
        if (::setrlimit(RLIMIT_NOFILE, &more) == 0) limit = more;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
}

// What a sum's file takes of a spectrum, as the save's copy of a group's first member has it,
// without the data; and the spectrum's name.
std::unique_ptr<TSpectrum> Description(TSpectrum& spectrum) {
    TVect data = std::move(spectrum.FData);
    spectrum.FData = TVect();
    std::unique_ptr<TSpectrum> copy = TSpectrum::CreateCopy(spectrum);
    spectrum.FData = std::move(data);
    copy->FName = spectrum.FName;
    return copy;
}

}  // namespace

// What is made of a file, kept for every file of the batch until its turn: mostly an unnamed
// file that holds all its bytes, told by its descriptor, key value and size.
struct TSaveAhead::TFile {
    // What few files have: what failed in making it, or its channel lines in memory.
    struct TTrouble {
        std::exception_ptr FSumError;
        std::exception_ptr FTextError;
        std::optional<std::string> FKeptChannels;
    };

    void SetName(std::string_view name) {
        FName.reset(new char[name.size()]);
        std::copy(name.begin(), name.end(), FName.get());
        FNameSize = name.size();
    }
    std::string_view Name() const { return {FName.get(), FNameSize}; }
    TTrouble& Trouble() {
        if (!FTrouble) FTrouble = std::make_unique<TTrouble>();
        return *FTrouble;
    }
    // A file made: its bytes in the temporary alone, or (never from MakeUnnamedFile) more.
    void SetReady(TReadyFile ready) {
        if (ready.FOnlyInTemporary && ready.FHeader.empty() && ready.FChannels.empty()) {
            FTemporary = std::move(ready.FTemporary);
            FKeyValue = ready.FKeyValue;
            FSize = ready.FSize;
        } else {
            FReady = std::make_unique<TReadyFile>(std::move(ready));
        }
    }
    TReadyFile TakeReady() {
        if (FReady) return std::move(*FReady);
        TReadyFile ready;
        ready.FTemporary = std::move(FTemporary);
        ready.FKeyValue = FKeyValue;
        ready.FOnlyInTemporary = true;
        ready.FSize = FSize;
        return ready;
    }

    std::unique_ptr<char[]> FName;
    std::size_t FNameSize = 0;
    TOutputDir::TPrepared FTemporary;     // a file made, or
    std::optional<double> FKeyValue;
    std::uint64_t FSize = 0;              // (its bytes, or its channel lines kept)
    std::uint64_t FSpillAt = 0;           // where its channel lines are kept
    bool FSpilled = false;
    std::unique_ptr<TReadyFile> FReady;   // a file made that holds more than its temporary
    std::unique_ptr<TTrouble> FTrouble;   // or what failed
};

// A group of a sums save: its key, its head (the first member's description named by the key)
// and the running sum of its present partial sum.
struct TSaveAhead::TGroup {
    std::string FKey;
    std::unique_ptr<TSpectrum> FHead;
    std::size_t FCounter = 1;     // the number of the present sum within the group
    std::size_t FMembers = 0;     // the present sum's members so far
    std::size_t FFirst = 0;       // the present sum's first member
    TSpectrum FSum;
    std::exception_ptr FSumError;
};

// A sum that has every member, to be made into its file.
struct TSaveAhead::TFinished {
    const TGroup* FGroup;
    std::size_t FFirst;
    std::size_t FCounter;
    TSpectrum FSum;
    std::exception_ptr FSumError;
};

bool TSaveAhead::Possible(TSaveMode mode, const TOutputSettings& settings, std::size_t count) {
    // Files of the other kinds are laid out at the save (a file of many spectra, their roundings).
    if (settings.FWriteAs != TWriteAs::LT) return false;
    return mode == TSaveMode::Sums || KeyValues(settings, count).has_value();
}

TSaveAhead::TSaveAhead(const std::string& directory, TSaveMode mode, const TOutputSettings& settings,
                       std::size_t count, std::size_t openFiles)
    : FMode(mode), FSettings(settings), FLengths(count), FFiles(count) {
    if (settings.FWriteAs != TWriteAs::LT) return;
    if (mode == TSaveMode::Spectra) {
        std::optional<std::vector<double>> keys = KeyValues(settings, count);
        if (!keys) return;
        FKeys = std::move(*keys);
    }
    const std::string folder = NearestFolder(directory);
    if (folder.empty()) return;
    try {
        FDir = std::make_unique<TOutputDir>(folder, settings.FSync);
    } catch (const std::exception&) {
        return;  // the save meets the folder at its time
    }
    if (!FDir->MakesUnnamedFiles()) {
        FDir.reset();
        return;
    }
    const std::size_t wanted = std::min(count, openFiles);
    const std::size_t allowed = wanted == 0 ? 0 : OpenFilesAllowed(wanted + KeptDescriptors);
    FBudget = std::min(wanted, allowed > KeptDescriptors ? allowed - KeptDescriptors : 0);
    FSpill = FDir->OpenUnnamedFile();
    if (FSpill < 0) FDir.reset();
}

TSaveAhead::~TSaveAhead() {
    if (FSpill >= 0) ::close(FSpill);
}

std::unique_ptr<TSaveAhead::TFile> TSaveAhead::MakeAhead(const TSpectrum& spectrum, std::size_t index,
                                                         std::string name, const std::string& channels) {
    auto file = std::make_unique<TFile>();
    file->SetName(name);
    if (FOpen.fetch_add(1) < FBudget) {
        try {
            if (std::optional<TReadyFile> ready = MakeUnnamedFile(spectrum, *FDir, index, FSettings, channels)) {
                file->SetReady(std::move(*ready));
                return file;
            }
        } catch (const std::exception&) {
            // The channel lines may still be kept.
        }
    }
    FOpen.fetch_sub(1);
    const std::uint64_t at = FSpillEnd.fetch_add(channels.size());
    for (std::size_t done = 0; done < channels.size();) {
        const ssize_t n = ::pwrite(FSpill, channels.data() + done, channels.size() - done,
                                   static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;  // the place stays unused
        done += static_cast<std::size_t>(n);
    }
    file->FSpillAt = at;
    file->FSize = channels.size();
    file->FSpilled = true;
    return file;
}

bool TSaveAhead::Offer(std::size_t position, TSpectrum& spectrum) {
    FLengths[position] = spectrum.FData.Length();
    if (!FDir) return false;
    if (FMode == TSaveMode::Sums) {
        std::vector<TFinished> finished;
        {
            auto waiting = Description(spectrum);
            waiting->FData = std::move(spectrum.FData);
            std::lock_guard lock(FSumMutex);
            FWaiting.emplace(position, std::move(waiting));
            for (auto next = FWaiting.find(FNextToAdd); next != FWaiting.end(); next = FWaiting.find(FNextToAdd)) {
                std::unique_ptr<TSpectrum> member = std::move(next->second);
                FWaiting.erase(next);
                AddInOrder(*member, FNextToAdd++, finished);
            }
        }
        for (TFinished& f : finished) Finish(f);
        return true;
    }
    std::string name, channels;
    try {
        bool clock = false;
        TOutputSettings clockless = FSettings;
        clockless.FDateText = clockless.FTimeText = [&clock] {
            clock = true;
            return std::string();
        };
        name = ExpandFormat(FSettings.FFileNameFormat, spectrum, position, FKeys[position], clockless);
        if (clock) return false;
        channels = ChannelText(spectrum.FData);
    } catch (const std::exception&) {
        return false;  // the file is written at its turn, which meets what failed here
    }
    std::unique_ptr<TFile> file = MakeAhead(spectrum, position, std::move(name), channels);
    if (!file) return false;
    FFiles[position] = std::move(file);
    return true;
}

// The member at position, the next in list order, added to its group's running sum as the save
// adds it up (PlanFiles and MakeFile): groups by GroupByRoot's keys, a sum starting as a copy of
// its first member's data, a partial sum after every FGroupsSize members.
void TSaveAhead::AddInOrder(TSpectrum& member, std::size_t position, std::vector<TFinished>& finished) {
    const std::int32_t rootLength = FSettings.FAutoRecon ? FSettings.FRootLength : -1;
    std::string key;
    if (rootLength == -1)
        key = FGroups.empty() ? member.FName : FGroups.front()->FKey;
    else if (rootLength >= 1)
        key = NamePrefix(member.FName, static_cast<std::size_t>(rootLength));
    TGroup* group = nullptr;
    for (auto g = FGroups.rbegin(); g != FGroups.rend() && !group; ++g)
        if (FSettings.KeysEqual((*g)->FKey, key)) group = g->get();
    if (!group) {
        FGroups.push_back(std::make_unique<TGroup>());
        group = FGroups.back().get();
        group->FKey = std::move(key);
        group->FHead = Description(member);
        group->FHead->FName = group->FKey;
    }
    if (group->FMembers == 0) {
        group->FFirst = position;
        group->FSumError = nullptr;
        group->FSum.CopyData(member);
    } else if (!group->FSumError) {
        try {
            group->FSum.AddData(member);
        } catch (...) {
            group->FSumError = std::current_exception();
        }
    }
    member.FData = TVect();
    const bool partial = FSettings.FSumGroups && FSettings.FGroupsSize > 0;
    if (partial && ++group->FMembers == static_cast<std::size_t>(FSettings.FGroupsSize)) {
        finished.push_back({group, group->FFirst, group->FCounter, std::move(group->FSum), group->FSumError});
        group->FSum = TSpectrum();
        group->FMembers = 0;
        ++group->FCounter;
    } else if (!partial) {
        ++group->FMembers;
    }
}

// A complete sum made into its file (or the error of making it kept for its turn).
void TSaveAhead::Finish(TFinished& finished) {
    auto failed = std::make_unique<TFile>();
    const std::string name = ExpandSumName(finished.FGroup->FKey, finished.FCounter, FSettings);
    failed->SetName(name);
    if (finished.FSumError) failed->Trouble().FSumError = finished.FSumError;
    if (!finished.FSumError) {
        std::string channels;
        std::exception_ptr textError;
        try {
            channels = ChannelText(finished.FSum.FData);
        } catch (...) {
            textError = std::current_exception();
            failed->Trouble().FTextError = textError;
        }
        if (!textError) {
            finished.FSum = TSpectrum();
            std::unique_ptr<TFile> file = MakeAhead(*finished.FGroup->FHead, finished.FCounter, name, channels);
            if (file) {
                FFiles[finished.FFirst] = std::move(file);
                return;
            }
            failed->Trouble().FKeptChannels = std::move(channels);  // no room for them: kept here
        }
    }
    FFiles[finished.FFirst] = std::move(failed);
}

std::size_t TSaveAhead::Length(std::size_t position) const { return FLengths[position]; }

bool TSaveAhead::Made(std::size_t position) const { return FFiles[position] != nullptr; }

TSaveAhead::TTaken TSaveAhead::Take(std::size_t position, const std::string& fileName) {
    TTaken taken;
    if (position >= FFiles.size()) return taken;
    if (!FFiles[position] && FMode == TSaveMode::Sums) {
        // A group's last sum, complete once the batch is read: its channel lines now.
        std::lock_guard lock(FSumMutex);
        for (const auto& group : FGroups) {
            if (group->FMembers == 0 || group->FFirst != position) continue;
            if (ExpandSumName(group->FKey, group->FCounter, FSettings) != fileName)
                throw CorvalenError("the sum made ahead as " + group->FKey + " is saved as " + fileName);
            taken.FSumError = group->FSumError;
            if (!taken.FSumError) {
                try {
                    taken.FChannels = ChannelText(group->FSum.FData);
                } catch (...) {
                    taken.FTextError = std::current_exception();
                }
            }
            group->FSum = TSpectrum();
            group->FMembers = 0;
            return taken;
        }
        return taken;
    }
    if (!FFiles[position]) return taken;
    std::unique_ptr<TFile> file = std::move(FFiles[position]);
    if (file->Name() != fileName)  // the names are made alike: this would be a fault of the program
        throw CorvalenError("the file made ahead as " + std::string(file->Name()) + " is saved as " + fileName);
    if (file->FTrouble) {
        taken.FSumError = file->FTrouble->FSumError;
        taken.FTextError = file->FTrouble->FTextError;
        if (taken.FSumError || taken.FTextError) return taken;
        if (file->FTrouble->FKeptChannels) {
            taken.FChannels = std::move(file->FTrouble->FKeptChannels);
            return taken;
        }
    }
    if (!file->FSpilled) {
        FOpen.fetch_sub(1);
        taken.FReady = file->TakeReady();
        return taken;
    }
    std::string channels(file->FSize, '\0');
    for (std::size_t done = 0; done < channels.size();) {
        const ssize_t n = ::pread(FSpill, channels.data() + done, channels.size() - done,
                                  static_cast<off_t>(file->FSpillAt + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowFileError(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    taken.FChannels = std::move(channels);
    return taken;
}

}  // namespace corvalen

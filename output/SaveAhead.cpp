#include "output/SaveAhead.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TSpectrum.h"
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

}  // namespace

struct TSaveAhead::TFile {
    std::string FName;
    TReadyFile FReady;            // a file made, or
    std::uint64_t FSpillAt = 0;   // where its channel lines are kept
    std::uint64_t FSpillSize = 0;
    bool FSpilled = false;
};

bool TSaveAhead::Possible(const TOutputSettings& settings, std::size_t count) {
    return KeyValues(settings, count).has_value();
}

TSaveAhead::TSaveAhead(const std::string& directory, const TOutputSettings& settings, std::size_t count,
                       std::size_t openFiles)
    : FSettings(settings), FLengths(count), FFiles(count) {
    std::optional<std::vector<double>> keys = KeyValues(settings, count);
    if (!keys) return;
    FKeys = std::move(*keys);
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
}

TSaveAhead::~TSaveAhead() {
    if (FSpill >= 0) ::close(FSpill);
}

bool TSaveAhead::Offer(std::size_t position, const TSpectrum& spectrum) {
    FLengths[position] = spectrum.FData.Length();
    if (!FDir) return false;
    auto file = std::make_unique<TFile>();
    std::string channels;
    try {
        bool clock = false;
        TOutputSettings clockless = FSettings;
        clockless.FDateText = clockless.FTimeText = [&clock] {
            clock = true;
            return std::string();
        };
        file->FName = ExpandFormat(FSettings.FFileNameFormat, spectrum, position, FKeys[position], clockless);
        if (clock) return false;
        channels = ChannelText(spectrum.FData);
    } catch (const std::exception&) {
        return false;  // the file is written at its turn, which meets what failed here
    }
    if (FOpen.fetch_add(1) < FBudget) {
        try {
            if (std::optional<TReadyFile> ready = MakeUnnamedFile(spectrum, *FDir, position, FSettings, channels)) {
                file->FReady = std::move(*ready);
                FFiles[position] = std::move(file);
                return true;
            }
        } catch (const std::exception&) {
            // The channel lines may still be kept.
        }
    }
    FOpen.fetch_sub(1);
    if (FSpill < 0) return false;
    const std::uint64_t at = FSpillEnd.fetch_add(channels.size());
    for (std::size_t done = 0; done < channels.size();) {
        const ssize_t n = ::pwrite(FSpill, channels.data() + done, channels.size() - done,
                                   static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the place stays unused
        done += static_cast<std::size_t>(n);
    }
    file->FSpillAt = at;
    file->FSpillSize = channels.size();
    file->FSpilled = true;
    FFiles[position] = std::move(file);
    return true;
}

std::size_t TSaveAhead::Length(std::size_t position) const { return FLengths[position]; }

bool TSaveAhead::Made(std::size_t position) const { return FFiles[position] != nullptr; }

TSaveAhead::TTaken TSaveAhead::Take(std::size_t position, const std::string& fileName) {
    TTaken taken;
    if (position >= FFiles.size() || !FFiles[position]) return taken;
    std::unique_ptr<TFile> file = std::move(FFiles[position]);
    if (file->FName != fileName)  // the names are made alike: this would be a fault of the program
        throw CorvalenError("the file made ahead as " + file->FName + " is saved as " + fileName);
    if (!file->FSpilled) {
        FOpen.fetch_sub(1);
        taken.FReady = std::move(file->FReady);
        return taken;
    }
    std::string channels(file->FSpillSize, '\0');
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

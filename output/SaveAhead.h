#pragma once
// The files of a save of one file a spectrum, written while the batch is still being read: as
// soon as a spectrum's data are final, its file is named and laid out and written as an unnamed
// file (nothing of it is seen in any folder), and the spectrum's counts are no longer needed.
// The save itself (SaveSpectraFiles) still decides everything at its time and in list order (the
// plan, the existing-file question, the links into place); it only takes the file made here
// where it would have made it, and makes the others as always. Files never taken go with this
// object.
//
// An unnamed file stays only while it is open, so each takes a descriptor. Past the number the
// process may open (raised here to what it is allowed), and for a file whose header is only made
// at its turn (a title that reads the clock), the channel lines are kept instead, one after the
// other in a single unnamed file, and the save makes the file from them at its turn.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output/OutputFile.h"
#include "output/OutputSettings.h"
#include "output/SaveRun.h"

namespace corvalen {

class TSpectrum;

//
// Sums: the spectra are added up in list order into the running sum of their group as they come
// (one held back until those before it have come), and each spectrum's counts go once they are
// added. A partial sum is made into its file once it has its members; what a group has at the end
// of the batch is made into its file at its turn in the save.
class TSaveAhead {
public:
    // Whether a save of count spectra by these settings can be made ahead: LT files. One file a spectrum:
    // the key texts are numbers and the key value stays finite over the whole list (else the
    // save fails before its first file, as it always has).
    static bool Possible(TSaveMode mode, const TOutputSettings& settings, std::size_t count);

    // directory: the save's folder, which need not exist yet (the files are then made in the
    // nearest folder above it that exists). settings as the save will have them. At most
    // openFiles files are held open at once (fewer where the process may not open so many).
    TSaveAhead(const std::string& directory, TSaveMode mode, const TOutputSettings& settings,
               std::size_t count, std::size_t openFiles = SIZE_MAX);
    ~TSaveAhead();
    TSaveAhead(const TSaveAhead&) = delete;
    TSaveAhead& operator=(const TSaveAhead&) = delete;

    // On any thread, once the spectrum at position has the data it is saved with (each position
    // once): its data length is kept and its file (or its channel lines) made ahead when it can
    // be. True: the save needs nothing of the spectrum's data but its length (Length). False: the
    // save makes the file at its turn from the spectrum as it stands (a name that reads the clock,
    // a value that cannot be written, no unnamed files here, no room left for them). Sums take
    // the data of a spectrum that waits for those before it.
    bool Offer(std::size_t position, TSpectrum& spectrum);

    // The data length of the spectrum at position as offered (0 before).
    std::size_t Length(std::size_t position) const;
    // Whether the file of position was made ahead.
    bool Made(std::size_t position) const;

    // What was made for position (sums: the first member of the sum), taken out: the file, or its
    // channel lines, or the error of adding up the sum or of laying out its lines; nothing when
    // nothing was made. fileName is the name the save gives it, which is the one it was made for.
    // Throws the file error of reading the channel lines back.
    struct TTaken {
        std::optional<TReadyFile> FReady;
        std::optional<std::string> FChannels;
        std::exception_ptr FSumError;
        std::exception_ptr FTextError;
    };
    TTaken Take(std::size_t position, const std::string& fileName);

private:
    struct TFile;
    struct TGroup;
    struct TFinished;
    // The file of spectrum (its data as given, laid out as channels) named name, made ahead.
    std::unique_ptr<TFile> MakeAhead(const TSpectrum& spectrum, std::size_t index, std::string name,
                                     const std::string& channels);
    void AddInOrder(TSpectrum& member, std::size_t position, std::vector<TFinished>& finished);
    void Finish(TFinished& finished);

    TSaveMode FMode;
    TOutputSettings FSettings;
    std::unique_ptr<TOutputDir> FDir;  // where the files are made; none: nothing is made
    bool FDirIsTarget = false;          // FDir is the save's folder itself
    std::vector<double> FKeys;          // the key value at each position, as names have it
    std::vector<std::size_t> FLengths;
    std::vector<std::unique_ptr<TFile>> FFiles;
    std::atomic<std::size_t> FOpen{0};  // files made and not taken
    std::size_t FBudget = 0;            // how many may be open at once
    int FSpill = -1;                    // the unnamed file of channel lines kept
    std::atomic<std::uint64_t> FSpillEnd{0};
    // Sums: the spectra waiting for those before them, the next one to add, the groups.
    std::mutex FSumMutex;
    std::map<std::size_t, std::unique_ptr<TSpectrum>> FWaiting;
    std::size_t FNextToAdd = 0;
    std::vector<std::unique_ptr<TGroup>> FGroups;
};

}  // namespace corvalen

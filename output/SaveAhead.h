#pragma once
// The files of a save of one file a spectrum, written while the batch is still being read: as
// soon as a spectrum's data are final, its file is named and laid out and written as an unnamed
// file (nothing of it is seen in any folder), and the spectrum's counts are no longer needed.
// The save itself (SaveSpectraFiles) still decides everything at its time and in list order (the
// plan, the existing-file question, the links into place); it only takes the file made here
// where it would have made it, and makes the others as always. Files never taken go with this
// object.
//
// An unnamed file stays only while it is open, so each takes a descriptor: past the number the
// process may open (raised here to what it is allowed), spectra keep their counts and their files
// are made at their turn.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/OutputFile.h"
#include "output/OutputSettings.h"

namespace corvalen {

class TSpectrum;

class TSaveAhead {
public:
    // Whether a save of count spectra, one file each, by these settings can be made ahead: the key
    // texts are numbers and the key value stays finite over the whole list (else the save fails
    // before its first file, as it always has).
    static bool Possible(const TOutputSettings& settings, std::size_t count);

    // directory: the save's folder, which need not exist yet (the files are then made in the
    // nearest folder above it that exists). settings as the save will have them.
    TSaveAhead(const std::string& directory, const TOutputSettings& settings, std::size_t count);
    ~TSaveAhead();
    TSaveAhead(const TSaveAhead&) = delete;
    TSaveAhead& operator=(const TSaveAhead&) = delete;

    // On any thread, once the spectrum at position has the data it is saved with (each position
    // once): its data length is kept and its file made ahead when it can be. True: the file is
    // made, the save needs nothing of the spectrum's data but its length (Length). False: the
    // save makes the file at its turn from the spectrum as it stands (a name or title that reads
    // the clock, a header that fails, no unnamed files here, no descriptor left).
    bool Offer(std::size_t position, const TSpectrum& spectrum);

    // The data length of the spectrum at position as offered (0 before).
    std::size_t Length(std::size_t position) const;
    // Whether the file of position was made ahead.
    bool Made(std::size_t position) const;

    // The file made for position, taken out; nothing when none was made. fileName is the name
    // the save gives it, which is the one it was made for.
    std::optional<TReadyFile> Take(std::size_t position, const std::string& fileName);

private:
    struct TFile;
    TOutputSettings FSettings;
    std::unique_ptr<TOutputDir> FDir;  // where the files are made; none: nothing is made
    bool FDirIsTarget = false;          // FDir is the save's folder itself
    std::vector<double> FKeys;          // the key value at each position, as names have it
    std::vector<std::size_t> FLengths;
    std::vector<std::unique_ptr<TFile>> FFiles;
    std::atomic<std::size_t> FOpen{0};  // files made and not taken
    std::size_t FBudget = 0;            // how many may be open at once
};

}  // namespace corvalen

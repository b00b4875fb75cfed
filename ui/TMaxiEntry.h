#pragma once
// One entry of a spectrum list, as the main window lists it and the maxima review edits it.
#include <QString>

namespace corvalen {
class TSpectrum;
}

namespace corvalen::ui {

// The text the spectrum is listed under and the spectrum (not owned).
struct TMaxiEntry {
    QString Text;
    TSpectrum* Spectrum = nullptr;
    friend bool operator==(const TMaxiEntry&, const TMaxiEntry&) = default;
};

}  // namespace corvalen::ui

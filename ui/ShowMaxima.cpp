#include "ui/MaxForm.h"
#include "ui/Prompts.h"
#include "ui/TForm1.h"

namespace corvalen::ui {

// "Show maxima": the review of all maxima. On "Ok" the window keeps the spectra that the review
// returns, in its order, frees the others and shows the first; "Cancel" changes nothing.
void TForm1::ShowMaxima() {
    std::vector<TMaxiEntry> source;
    for (const TSpectraEntry& entry : SpectraEntries())
        source.push_back({entry.FText, entry.FSpectrum});
    TMaxiForm form(std::move(source), Numerics(), FPrompts, this);
    if (FPrompts.RunDialog(form) != QDialog::Accepted) return;
    std::vector<TSpectraEntry> kept;
    kept.reserve(form.FWorkList.size());
    for (const TMaxiEntry& entry : form.FWorkList) kept.push_back({entry.Text, entry.Spectrum});
    TakeSpectra(kept);
    RefreshControls();
}

}  // namespace corvalen::ui

#include <algorithm>

#include "ui/MaxForm.h"
#include "ui/Prompts.h"
#include "ui/TForm1.h"

#include <QComboBox>

namespace corvalen::ui {

// "Show maxima": the review of all maxima. On "Ok" the window keeps the spectra that the review
// returns, in its order, frees the others and shows the first; "Cancel" changes nothing. The
// stored titles keep the numbering of the longer list until a template or key field changes; the
// title label's tool tip shows the title as the file will have it.
void TForm1::ShowMaxima() {
    TMaxiForm form(SpectraEntries(), Numerics(), FPrompts, this);
    // A click on a point shows that spectrum here, behind the review.
    form.SetShowSpectrum([this](TSpectrum* spectrum) {
        const std::vector<TSpectrum*> list = SpectraList();
        const auto found = std::find(list.begin(), list.end(), spectrum);
        if (found == list.end()) return;
        Spectra->setCurrentIndex(int(found - list.begin()));
        RefreshControls();
    });
    if (FPrompts.RunDialog(form) != QDialog::Accepted) return;
    std::vector<const TSpectrum*> dropped;
    for (TSpectrum* spectrum : SpectraList()) {
        const auto kept = std::find_if(form.FWorkList.begin(), form.FWorkList.end(),
                                       [&](const TMaxiEntry& e) { return e.Spectrum == spectrum; });
        if (kept == form.FWorkList.end()) dropped.push_back(spectrum);
    }
    FRecord.Dropped(dropped);
    TakeSpectra(form.FWorkList);
    RefreshControls();
}

}  // namespace corvalen::ui

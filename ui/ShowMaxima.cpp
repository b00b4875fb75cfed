#include <algorithm>

#include "ui/MaxForm.h"
#include "ui/Prompts.h"
#include "ui/TForm1.h"

#include <QComboBox>

namespace corvalen::ui {

// "Show maxima": the review of all maxima. On "Ok" the window keeps the spectra that the review
// returns, in its order, drops the others (an undo brings them back) and shows the first;
// "Cancel" changes nothing. The stored titles keep the numbering of the longer list until a
// template or key field changes; the title label's tool tip shows the title as the file will
// have it.
void TForm1::ShowMaxima() {
    // With template alignment the review can show the time zeros; a batch the template refuses
    // is reviewed by its maxima alone.
    TMaxiForm::TTimeZeros timeZeros;
    if (Alignment() == TAlignment::Template) {
        try {
            const TTemplateAlignment& a = TemplateAlignment();
            const std::vector<TSpectrum*> list = SpectraList();
            for (std::size_t i = 0; i < list.size(); ++i)
                timeZeros.emplace(list[i], std::pair(a.FTimeZeros[i].FTimeZero, a.FTimeZeros[i].FTimeZeroSd));
        } catch (const TAlignmentRefusal&) {
        }
    }
    TMaxiForm form(SpectraEntries(), Numerics(), FPrompts, this, std::move(timeZeros));
    // A click on a point shows that spectrum here, behind the review.
    form.SetShowSpectrum([this](TSpectrum* spectrum) {
        const std::vector<TSpectrum*> list = SpectraList();
        const auto found = std::find(list.begin(), list.end(), spectrum);
        if (found == list.end()) return;
        Spectra->setCurrentIndex(int(found - list.begin()));
        RefreshControls();
    });
    if (FPrompts.RunDialog(form) != QDialog::Accepted) return;
    TakeSpectra(form.FWorkList);  // the session records the drops and keeps them for undo
    ShowUndoState();
    RefreshControls();
}

}  // namespace corvalen::ui

#include <QCheckBox>
#include <exception>

#include "output/Templates.h"
#include "ui/MaxForm.h"
#include "ui/Prompts.h"
#include "ui/TForm1.h"

namespace corvalen::ui {

// "Show maxima": the review of all maxima. On "Ok" the window keeps the spectra that the review
// returns, in its order, frees the others, renews their titles and shows the first; "Cancel"
// changes nothing.
void TForm1::ShowMaxima() {
    TMaxiForm form(SpectraEntries(), Numerics(), FPrompts, this);
    if (FPrompts.RunDialog(form) != QDialog::Accepted) return;
    TakeSpectra(form.FWorkList);
    // The titles follow the shorter list, so that the title label shows the key values and
    // counters the files will have, as the preview does.
    std::exception_ptr failure;
    if (IncludeConstantsCB->isChecked()) {
        try {
            corvalen::FormatChange(SpectraList(), TFormatTarget::Title, OutputSettings());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    RefreshControls();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvalen::ui

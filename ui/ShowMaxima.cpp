#include "ui/TForm1.h"

namespace corvalen::ui {

// "Show maxima": the review of all maxima (replaced by the maxima review window).
void TForm1::ShowMaxima() {}

}  // namespace corvalen::ui

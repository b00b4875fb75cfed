#include "ui/TForm1.h"

namespace corvalen::ui {

void TForm1::SaveSession() {}
void TForm1::OpenSession() {}
void TForm1::OpenSessionFile(const QString&) {}

}  // namespace corvalen::ui

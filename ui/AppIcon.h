#pragma once
// The program's icon (the same picture as app/corvalen.svg), drawn at the usual sizes.
#include <QIcon>

namespace corvalen::ui {

QIcon CorvalenIcon();

}  // namespace corvalen::ui

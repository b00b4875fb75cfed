#pragma once
// The one error guard of the windows: every event handler runs inside it, so no exception
// crosses the Qt event loop. An error ends the handler where it arose and is shown in a box
// with its text, the application's title as caption, an OK button and the error icon.
#include <QString>
#include <exception>
#include <utility>

class QWidget;

namespace corvalen::ui {

class Prompts;

// The executable's file name without its extension ("corvalen").
QString ApplicationTitle();

// Shows the error box for the exception being handled (call from a catch block).
void ShowCurrentError(QWidget* parent, Prompts& prompts) noexcept;

template <typename Handler>
void Guarded(QWidget* parent, Prompts& prompts, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowCurrentError(parent, prompts);
    }
}

}  // namespace corvalen::ui

/*
 * Turns the exception in flight into an error box: the rethrow in ShowCurrentError recovers its
 * type and text, and ApplicationTitle supplies the caption.
 */
#include "ui/ErrorGuard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <exception>
#include <stdexcept>

#include "ui/Prompts.h"
#include "ui/TextBytes.h"

namespace corvalen::ui {

QString ApplicationTitle() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString title = QFileInfo(path).completeBaseName();
    return title.isEmpty() ? QStringLiteral("Corvalen") : title;
}

void ShowCurrentError(QWidget* parent, Prompts& prompts) noexcept {
    try {
        QString text;
        try {
            // A bare rethrow needs an active exception; outside a catch block it ends the program
            // through std::terminate.
            throw;
        } catch (const std::exception& e) {
            text = ShowBytes(e.what());
        } catch (...) {
            text = QStringLiteral("Unknown error");
        }
        prompts.Message(parent, ApplicationTitle(), text, PromptIcon::Error);
    } catch (...) {
        // Nothing sensible is left to do when even the box cannot be shown.
    }
}

}  // namespace corvalen::ui

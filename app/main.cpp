// corvalen: the window program.
#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <clocale>
#include <locale>

#include "output/Calibrations.h"
#include "output/OutputDir.h"
#include "ui/AppIcon.h"
#include "ui/QtPrompts.h"
#include "ui/TForm1.h"
#include "ui/TextBytes.h"

int main(int argc, char** argv) {
    // An interrupted save leaves no temporary behind.
    corvalen::RemoveTemporariesOnSignals();
    QApplication app(argc, argv);
    // Numbers are read and written with "." whatever the user's locale says. QApplication
    // has just taken the locale from the environment, so this comes after it.
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale::classic());
    QLocale::setDefault(QLocale::c());

    QCoreApplication::setOrganizationName(QStringLiteral("Corvalen"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvalen"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVALEN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvalen"));
    QApplication::setWindowIcon(corvalen::ui::CorvalenIcon());

    using corvalen::ui::PathBytes;
    const std::string calibrations = corvalen::CalibrationsPath(
        PathBytes(QCoreApplication::applicationDirPath()),
        PathBytes(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));

    corvalen::ui::QtPrompts prompts;
    corvalen::ui::TForm1 window(prompts, corvalen::ui::PathText(calibrations));
    window.show();
    return app.exec();
}

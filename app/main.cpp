// corvalen: the window program.
#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>
#include <vector>

#include "core/Version.h"
#include "output/Calibrations.h"
#include "output/OutputDir.h"
#include "ui/AppIcon.h"
#include "ui/QtPrompts.h"
#include "ui/StartUp.h"
#include "ui/TForm1.h"
#include "ui/TextBytes.h"

int main(int argc, char** argv) {
    // Before QApplication: it aborts when no display can be reached.
    using corvalen::ui::TStartAction;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (corvalen::ui::StartAction(args, [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    })) {
        case TStartAction::Version:
            std::fputs(corvalen::ui::StartVersionText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case TStartAction::Help:
            std::fputs(corvalen::ui::StartHelpText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case TStartAction::NoDisplay:
            std::fprintf(stderr, "%s\n", corvalen::ui::NoDisplayMessage);
            return 2;
        case TStartAction::Run:
            break;
    }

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
    QCoreApplication::setApplicationVersion(QString::fromLatin1(corvalen::Version));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvalen"));
    QApplication::setWindowIcon(corvalen::ui::CorvalenIcon());

    using corvalen::ui::PathBytes;
    const std::string calibrations = corvalen::CalibrationsPath(
        PathBytes(QCoreApplication::applicationDirPath()),
        PathBytes(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));

    corvalen::ui::QtPrompts prompts;
    corvalen::ui::TForm1 window(prompts, corvalen::ui::PathText(calibrations));
    window.show();
    // Files named on the command line (Qt has taken its own options out) open once the window
    // is shown, as "Open spectra" would open them.
    const QStringList files = app.arguments().mid(1);
    QTimer::singleShot(0, &window, [&window, files] { window.OpenCommandLineFiles(files); });
    return app.exec();
}

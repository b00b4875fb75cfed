// The ui test program: one QApplication for all tests. Without a platform chosen in the
// environment the tests run offscreen (also while the test list is read at build time).
// Settings and standard locations point into a temporary folder, so tests never touch the
// user's own.
#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>
#include <locale>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale::classic());
    QLocale::setDefault(QLocale::c());

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Corvalen"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvalen"));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

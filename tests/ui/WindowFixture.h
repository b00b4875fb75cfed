#pragma once
// A main window driven by object names, with scripted answers and its files in a temp folder.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "ui/ScriptedPrompts.h"
#include "ui/TForm1.h"

namespace corvalen::ui::test {

class WindowTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    ScriptedPrompts FPrompts;
    std::unique_ptr<TForm1> FForm;

    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        Open();
    }

    QString CalibrationsFile() const { return FDir.filePath(QStringLiteral("calibrations.res")); }

    // Creates and shows the window (FormCreate, then FormShow).
    void Open() {
        FForm = std::make_unique<TForm1>(FPrompts, CalibrationsFile());
        FForm->setAttribute(Qt::WA_DontShowOnScreen);
        FForm->show();
    }

    // Destroys the window (FormDestroy).
    void Close() { FForm.reset(); }

    template <typename W>
    W* Find(const char* name) const {
        W* widget = FForm->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void Click(const char* name) const {
        if (auto* button = Find<QAbstractButton>(name)) button->click();
    }

    // A text spectrum: a Gaussian peak (sigma 15) on a background of 10, ten counts a row.
    QString WriteSpectrum(const QString& name, int channels, double centre,
                          const QString& firstLine = QString()) const {
        std::string text;
        if (!firstLine.isEmpty()) text += firstLine.toStdString() + "\r\n";
        for (int k = 1; k <= channels; ++k) {
            const double d = (k - centre) / 15.0;
            text += std::to_string(std::lround(10 + 10000 * std::exp(-0.5 * d * d)));
            text += k % 10 == 0 ? "\r\n" : "\t";
        }
        return WriteFile(name, text);
    }

    QString WriteFile(const QString& name, const std::string& bytes) const {
        const QString path = FDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    std::string ReadFile(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }

    // "Open spectra" with the given files.
    void OpenSpectra(const QStringList& files) {
        FPrompts.openFiles.push_back(files);
        Click("SpeedButton1");
    }

    // Three spectra a, b, c of 300, 400 and 500 channels with their peaks at 250, 230, 210.
    void OpenThree() {
        OpenSpectra({WriteSpectrum("a.txt", 300, 250), WriteSpectrum("b.txt", 400, 230),
                     WriteSpectrum("c.txt", 500, 210)});
    }

    // The messages shown so far, as "caption|text".
    std::vector<ScriptedPrompts::Asked> Messages() const {
        std::vector<ScriptedPrompts::Asked> shown;
        for (const auto& a : FPrompts.asked)
            if (a.kind == QLatin1String("message")) shown.push_back(a);
        return shown;
    }
};

}  // namespace corvalen::ui::test

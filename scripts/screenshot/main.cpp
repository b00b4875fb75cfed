// Saves pictures of the main window showing generated lifetime spectra:
//   corvalen_screenshot <output folder> [spectrum file...]
// writes window.png, column.png and column-folded.png, and binary-options.png, directory-chooser.png, maxima.png
// (with the selection frame), maxima-band.png (the band and the outliers selected), progress.png, length-question.png and help.png for a look at the dialogs,
// and checks.png: coarse spectra shifted with too wide a fit window, the "Checks" list open;
// peak-zoom.png: a coarse peak zoomed with its fit; review-start.png: the review against start time.
#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cmath>
#include <locale>
#include <random>
#include <string>

#include "core/Numbers.h"
#include "output/SaveRun.h"
#include "core/TNumerics.h"
#include "ui/AppIcon.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"
#include <qcustomplot.h>
#include "ui/QtPrompts.h"
#include "ui/ScriptedPrompts.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm1.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"

namespace {

// A positron-lifetime spectrum: three decays convolved with a Gaussian resolution (FWHM
// 0.3 ns), on a flat background, with Poisson noise. 6.37 ps per channel unless told; with
// header lines the calibration, a key value and an FWHM of 0.27 follow the title.
std::string LifetimeSpectrum(int channels, double peakChannel, unsigned seed,
                             double perChannel = 0.00637, bool header = false) {
    const double sigma = 0.3 / 2.3548 / perChannel;
    const double taus[] = {0.16 / perChannel, 0.42 / perChannel, 2.1 / perChannel};
    const double weights[] = {0.62, 0.33, 0.05};
    std::mt19937 random(seed);
    std::string text = "Sample " + std::to_string(seed) + ", 295 K\r\n";
    if (header) text += corvalen::FormatGeneral15(perChannel) + "\r\n1\r\n0.27\r\n";
    for (int k = 1; k <= channels; ++k) {
        const double t = k - peakChannel;
        double value = 0;
        for (int i = 0; i < 3; ++i) {
            const double tau = taus[i];
            value += weights[i] / (2 * tau) *
                     std::exp(sigma * sigma / (2 * tau * tau) - t / tau) *
                     std::erfc((sigma / tau - t / sigma) / std::sqrt(2.0));
        }
        const double mean = 25 + 2.0e6 * value;
        std::poisson_distribution<long> counts(mean);
        text += std::to_string(counts(random));
        text += k % 10 == 0 ? "\r\n" : "\t";
    }
    return text;
}

bool Save(QWidget& widget, const QString& path) {
    widget.repaint();
    return widget.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale::classic());
    QApplication::setWindowIcon(corvalen::ui::CorvalenIcon());
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QTemporaryDir work;
    QStringList files;
    const double peaks[] = {1212.4, 1208.9, 1215.2, 1210.0, 1211.7, 1209.3};
    for (int i = 0; i < 6; ++i) {
        const QString path = work.filePath(QStringLiteral("Cu_annealed_%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        const std::string text = LifetimeSpectrum(4000, peaks[i], unsigned(i + 1));
        file.write(text.data(), qint64(text.size()));
    }
    for (int i = 0; i < 6; ++i)
        files << work.filePath(QStringLiteral("Cu_annealed_%1.txt").arg(i + 1, 2, 10, QLatin1Char('0')));

    corvalen::ui::ScriptedPrompts prompts;
    corvalen::ui::TForm1 window(prompts, work.filePath(QStringLiteral("calibrations.res")));
    window.FitWidthSE->setValue(60);
    window.show();
    QApplication::processEvents();
    prompts.openFiles.push_back(files);
    window.SpeedButton1->click();
    window.TitleFormatTxt->setText(QStringLiteral("[N] [KV] K"));
    window.KeyInitTxt->setText(QStringLiteral("295"));
    window.KeyStepTxt->setText(QStringLiteral("5"));
    QApplication::processEvents();
    bool ok = Save(window, out + QStringLiteral("/window.png"));
    window.resize(window.minimumSize());
    QApplication::processEvents();
    ok = Save(window, out + QStringLiteral("/window-small.png")) && ok;
    window.resize(797, 680);
    QApplication::processEvents();
    if (QWidget* column = window.findChild<QWidget*>(QStringLiteral("ColumnContent")))
        ok = Save(*column, out + QStringLiteral("/column.png")) && ok;

    // The column with "Groups" ticked and "Introduce spectrum title and other constants" unticked.
    window.sumGroupsCB->click();
    window.IncludeConstantsCB->click();
    QApplication::processEvents();
    if (QWidget* column = window.findChild<QWidget*>(QStringLiteral("ColumnContent")))
        ok = Save(*column, out + QStringLiteral("/column-folded.png")) && ok;
    window.IncludeConstantsCB->click();
    window.sumGroupsCB->click();

    corvalen::ui::TBinaryWizard wizard(&window, prompts);
    wizard.leadingCB->click();
    wizard.leadingSE->setValue(512);
    wizard.show();
    QApplication::processEvents();
    ok = Save(wizard, out + QStringLiteral("/binary-options.png")) && ok;
    wizard.hide();

    corvalen::ui::TForm2 progress(&window);
    progress.Start(6);
    progress.Step(4);
    ok = Save(progress, out + QStringLiteral("/progress.png")) && ok;
    progress.Finish();

    corvalen::ui::TDirectoryChooser chooser(&window, work.path(), [](const QString&) { return false; });
    chooser.show();
    QApplication::processEvents();
    ok = Save(chooser, out + QStringLiteral("/directory-chooser.png")) && ok;
    chooser.hide();

    // The maxima review with "Select spectra" down, so the frame shows.
    prompts.dialogs.push_back([&](QDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        if (auto* crop = dialog.findChild<QToolButton*>(QStringLiteral("cropButton"))) crop->click();
        QApplication::processEvents();
        ok = Save(dialog, out + QStringLiteral("/maxima.png")) && ok;
        return int(QDialog::Rejected);
    });
    window.showMaxButton->click();

    // The length question of saving, as the real message box shows it.
    {
        corvalen::ui::QtPrompts real;
        QTimer::singleShot(200, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ok = Save(*box, out + QStringLiteral("/length-question.png")) && ok;
                box->close();
            }
        });
        real.YesNoCancel(&window, QStringLiteral("Corvalen"),
                         QString::fromStdString(corvalen::LengthQuestionText(3001)),
                         corvalen::ui::PromptIcon::Question);
    }

    // Coarse channels of 0.05 ns (a peak some six channels wide), found and shifted with the
    // default fit window of 61 channels: the checks tell of it.
    {
        QStringList coarse;
        for (int i = 0; i < 5; ++i) {
            const QString path = work.filePath(QStringLiteral("Coarse_%1.dat").arg(i + 1));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return 1;
            const std::string text = LifetimeSpectrum(1024, 23.0 + 0.05 * i, unsigned(10 + i), 0.05, true);
            file.write(text.data(), qint64(text.size()));
            coarse << path;
        }
        prompts.openFiles.push_back(coarse);
        window.SpeedButton1->click();
        window.ShiftTxt->setText(QStringLiteral("25"));
        window.Button1->click();
        window.ChecksBtn->setChecked(true);
        QApplication::processEvents();
        ok = Save(window, out + QStringLiteral("/checks.png")) && ok;
        window.ChecksBtn->setChecked(false);
    }

    // The maxima review of forty spectra with the band of the median ± 3.5 MAD and the points
    // outside it selected: maxima-band.png.
    {
        std::vector<std::unique_ptr<corvalen::TSpectrum>> batch;
        std::vector<corvalen::ui::TMaxiEntry> entries;
        std::mt19937 random(7);
        std::normal_distribution<double> spread(0.0, 0.25);
        for (int i = 0; i < 40; ++i) {
            auto spectrum = std::make_unique<corvalen::TSpectrum>();
            spectrum->FName = "Cu_" + std::to_string(i + 1);
            spectrum->FMaxPosition = 1211.0 + spread(random);
            if (i == 7) spectrum->FMaxPosition = 1214.6;
            if (i == 23) spectrum->FMaxPosition = 1207.9;
            if (i == 31) spectrum->FMaxPosition = 1213.1;
            spectrum->FData = corvalen::TVect(2);
            entries.push_back({QString::fromStdString(spectrum->FName), spectrum.get()});
            batch.push_back(std::move(spectrum));
        }
        corvalen::TNumerics numerics;
        corvalen::ui::TMaxiForm review(entries, numerics, prompts, &window);
        review.show();
        QApplication::processEvents();
        if (auto* outliers = review.findChild<QToolButton*>(QStringLiteral("outliersButton"))) outliers->click();
        QApplication::processEvents();
        ok = Save(review, out + QStringLiteral("/maxima-band.png")) && ok;
        review.hide();
    }

    // The peak of coarse spectra zoomed, with the maximum, the fit window and its parabola, and
    // the pointer's readout; the window at the size it starts with on a 1366 x 768 screen, the
    // option column in two: peak-zoom.png.
    {
        QStringList coarse;
        for (int i = 0; i < 3; ++i) coarse << work.filePath(QStringLiteral("Coarse_%1.dat").arg(i + 1));
        window.resize(1240, 690);
        prompts.openFiles.push_back(coarse);
        window.SpeedButton1->click();
        QApplication::processEvents();
        corvalen::ui::PlotView* chart = window.Chart1;
        chart->SetView({8, 75, 40, 3.0e5});
        const QPoint at(int(chart->XToPixel(23)), int(chart->YToPixel(2.0e4)));
        QMouseEvent hover(QEvent::MouseMove, QPointF(at), QPointF(chart->Plot()->mapToGlobal(at)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart->Plot(), &hover);
        QApplication::processEvents();
        ok = Save(window, out + QStringLiteral("/peak-zoom.png")) && ok;
    }

    // The review of a day's acquisitions against their start times, the peak drifting after
    // noon: review-start.png.
    {
        std::vector<std::unique_ptr<corvalen::TSpectrum>> batch;
        std::vector<corvalen::ui::TMaxiEntry> entries;
        std::mt19937 random(11);
        std::normal_distribution<double> spread(0.0, 0.08);
        for (int i = 0; i < 30; ++i) {
            auto spectrum = std::make_unique<corvalen::TSpectrum>();
            spectrum->FName = "Si_" + std::to_string(i + 1);
            const int minutes = 8 * 60 + 25 * i;
            char start[32];
            std::snprintf(start, sizeof start, "2026-12-24T%02d:%02d:00", minutes / 60, minutes % 60);
            spectrum->FMeasurement.FStart = start;
            spectrum->FMeasurement.FLiveTime = 1440.0;
            const double drift = minutes > 13 * 60 ? 0.004 * (minutes - 13 * 60) : 0.0;
            spectrum->FMaxPosition = 1211.0 + drift + spread(random);
            spectrum->FData = corvalen::TVect(2);
            entries.push_back({QString::fromStdString(spectrum->FName), spectrum.get()});
            batch.push_back(std::move(spectrum));
        }
        corvalen::TNumerics numerics;
        corvalen::ui::TMaxiForm review(entries, numerics, prompts, &window);
        review.show();
        if (auto* against = review.findChild<QComboBox*>(QStringLiteral("againstCB"))) against->setCurrentIndex(1);
        QApplication::processEvents();
        ok = Save(review, out + QStringLiteral("/review-start.png")) && ok;
        review.hide();
    }

    window.SpeedButton5->click();
    if (auto* help = window.findChild<corvalen::ui::THelpWindow*>()) {
        QApplication::processEvents();
        ok = Save(*help, out + QStringLiteral("/help.png")) && ok;
        help->close();
    }

    // Files of the command line, as "Open spectra" reads them: window-files.png.
    if (argc > 2) {
        QStringList given;
        for (int i = 2; i < argc; ++i) given << QString::fromLocal8Bit(argv[i]);
        window.resize(797, 680);
        prompts.openFiles.push_back(given);
        window.SpeedButton1->click();
        QApplication::processEvents();
        ok = Save(window, out + QStringLiteral("/window-files.png")) && ok;
    }
    return ok ? 0 : 1;
}

// The window's "Alignment" and "Shift mode" choices in the Shift group.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <numeric>

#include "WindowFixture.h"
#include "core/Alignment.h"
#include "core/Statistics.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"

namespace corvalen::ui::test {
namespace {

using Alignment = WindowTest;

// The choices are kept between runs; template alignment shows each time zero on the file line
// and the shift puts it, with the batch's offset, on the channel, by linear sharing.
TEST_F(Alignment, TemplateAndConserveAreRememberedAndShift) {
    TForm1& f = *FForm;
    ASSERT_NE(f.ShiftOptionsBtn, nullptr);
    EXPECT_TRUE(f.ShiftGB->isAncestorOf(f.ShiftOptionsBtn));
    EXPECT_EQ(f.Alignment(), TAlignment::Parabola);
    EXPECT_EQ(f.ShiftMode(), TShiftMode::FirstOrder);
    OpenSpectra({WriteSpectrum("a.txt", 500, 250.0), WriteSpectrum("b.txt", 500, 250.4),
                 WriteSpectrum("c.txt", 500, 251.3), WriteSpectrum("d.txt", 500, 249.6)});
    EXPECT_FALSE(f.spectrumInfoLbl->text().contains("time zero"));

    Find<QAction>("AlignTemplateAct")->trigger();
    Find<QAction>("ShiftConserveAct")->trigger();
    EXPECT_EQ(f.Alignment(), TAlignment::Template);
    EXPECT_EQ(f.ShiftMode(), TShiftMode::Conserve);
    // "... · time zero 249.980 ± 0.028" for the first spectrum, whose peak is at 250.
    const QString line = f.spectrumInfoLbl->text();
    const qsizetype at = line.indexOf(QStringLiteral(" \u00b7 time zero "));
    ASSERT_GE(at, 0) << line.toStdString();
    EXPECT_NEAR(line.mid(at + 13, 7).toDouble(), 250.0, 0.1) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" \u00b1 0.0"))) << line.toStdString();
    // The chart shows the time zero as a line over the band of its uncertainty.
    EXPECT_TRUE(f.Chart1->KeyBandShown());
    EXPECT_NEAR(f.Chart1->KeyBandCentre(), line.mid(at + 13, 7).toDouble(), 5e-4);
    EXPECT_GT(f.Chart1->KeyBandHalfWidth(), 0.0);
    EXPECT_LT(f.Chart1->KeyBandHalfWidth(), 0.1);

    // The review gets the time zeros and can show them with their error bars.
    bool reviewed = false;
    FPrompts.dialogs.push_back([&](QDialog& dialog) {
        auto* button = dialog.findChild<QToolButton*>("timeZerosButton");
        EXPECT_TRUE(button && button->isEnabled());
        if (button) button->click();
        reviewed = button && static_cast<TMaxiForm&>(dialog).ShowsTimeZeros();
        return int(QDialog::Rejected);
    });
    Click("showMaxButton");
    EXPECT_TRUE(reviewed);

    const TTemplateAlignment a = f.TemplateAlignment();
    std::vector<double> totals;
    for (TSpectrum* s : f.SpectraList()) totals.push_back(TotalCounts(s->FData));
    f.ShiftTxt->setText("200");
    Click("Button1");
    const auto list = f.SpectraList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TVect& data = list[i]->FData;
        EXPECT_GE(*std::min_element(data.begin(), data.end()), 0.0);
        // Time zero plus offset is now at channel 200: what lay below channel 1 is gone.
        const double move = 200.0 - (a.FTimeZeros[i].FTimeZero + a.FCommonOffset);
        EXPECT_NEAR(TotalCounts(data), totals[i] - 10.0 * (-move), 11.0) << i;
    }

    Close();
    Open();
    EXPECT_EQ(FForm->Alignment(), TAlignment::Template);
    EXPECT_EQ(FForm->ShiftMode(), TShiftMode::Conserve);
    Find<QAction>("AlignParabolaAct")->trigger();
    Find<QAction>("ShiftFirstOrderAct")->trigger();
}

// A batch the template cannot align says why on the file line, and the shift reports it.
TEST_F(Alignment, ARefusalIsShown) {
    Find<QAction>("AlignTemplateAct")->trigger();
    OpenSpectra({WriteSpectrum("a.txt", 500, 250.0)});
    EXPECT_TRUE(FForm->spectrumInfoLbl->text().contains("no time zero: Template alignment needs at least two spectra"))
        << FForm->spectrumInfoLbl->text().toStdString();
    FForm->ShiftTxt->setText("200");
    Click("Button1");
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().text, "Template alignment needs at least two spectra");
    Find<QAction>("AlignParabolaAct")->trigger();
}

}  // namespace
}  // namespace corvalen::ui::test

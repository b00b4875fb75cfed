// The review's axes: against start time, count rates, names in the tool tips, a click on a point.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <qcustomplot.h>

#include "WindowFixture.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"
#include "ui/ScriptedPrompts.h"

namespace corvalen::ui::test {
namespace {

// Four spectra: starts at 10:00, 11:00, none and 12:30 of one day; live times 100 s, 200 s,
// none and 50 s; totals 1000, 3000, 500 and 2000.
struct Acquisitions {
    // The form is declared last and so destroyed first: its entries hold plain pointers to these
    // spectra, which must outlive it.
    std::vector<std::unique_ptr<TSpectrum>> spectra;
    TNumerics numerics;
    ScriptedPrompts prompts;
    std::unique_ptr<TMaxiForm> form;

    Acquisitions() {
        const char* starts[] = {"2026-12-25T10:00:00", "2026-12-25T11:00:00", "", "2026-12-25T12:30:00"};
        const std::optional<double> lives[] = {100.0, 200.0, std::nullopt, 50.0};
        const double totals[] = {1000, 3000, 500, 2000};
        const double maxima[] = {220.1, 220.3, 219.9, 235.0};
        std::vector<TMaxiEntry> entries;
        for (std::size_t i = 0; i < 4; ++i) {
            auto s = std::make_unique<TSpectrum>();
            s->FName = "run" + std::to_string(i);
            s->FMaxPosition = maxima[i];
            s->FData = TVect(3);
            // The total is split evenly over two channels, for example 3000 as 1500 + 1500, so
            // that it has to be summed.
            s->FData[1] = totals[i] / 2;
            s->FData[2] = totals[i] / 2;
            s->FMeasurement.FStart = starts[i];
            s->FMeasurement.FLiveTime = lives[i];
            // The pointer is taken before the move below empties s. Moving the unique_ptr leaves
            // the spectrum at the same address, so the entry stays valid.
            entries.push_back({QString::fromStdString(s->FName), s.get()});
            spectra.push_back(std::move(s));
        }
        form = std::make_unique<TMaxiForm>(entries, numerics, prompts);
        // Set before show(), so the form is laid out and its pixel positions are usable without a
        // window on the screen.
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
    }
    template <typename T>
    T* Get(const char* name) const {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    PlotView& Chart() const { return *Get<PlotView>("Chart1"); }
    QCustomPlot* Plot() const { return Chart().Plot(); }
    QString Status() const { return Get<QLabel>("statusLbl")->text(); }
    // Gives the pixel of a point under the axes in force at the time of the call, so call it after
    // switching them. The index is a place in FWorkList, and that spectrum must have both a place
    // and a value: the optionals are read without a check.
    QPoint PointOf(std::size_t i) const {
        return QPoint(int(std::lround(Chart().XToPixel(*form->PlaceOf(i)))),
                      int(std::lround(Chart().YToPixel(*form->ValueOf(form->FWorkList[i])))));
    }
    // As in Qt, button is the one that caused the event and buttons are those held afterwards. A
    // release therefore names the left button but holds none, and a plain move has neither.
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) const {
        QMouseEvent e(type, QPointF(pos), QPointF(Plot()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(Plot(), &e);
    }
    void ClickAt(QPoint p) const {
        Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
};

constexpr double Ten = 1798192800;  // 2026-12-25 10:00:00 as UTC seconds

TEST(ReviewAxes, AgainstStartTimeShowsTheSpectraThatStateOneAndTellsTheOthers) {
    Acquisitions a;
    EXPECT_EQ(a.Plot()->xAxis->label(), "Spectrum (place in the list)");
    EXPECT_EQ(a.Plot()->yAxis->label(), "Maximum position (channel)");
    // The place axis in whole numbers.
    a.Plot()->replot();
    for (double tick : a.Plot()->xAxis->tickVector()) EXPECT_EQ(tick, std::round(tick));
    EXPECT_EQ(a.Chart().PointCount(), 4);

    a.Get<QComboBox>("againstCB")->setCurrentIndex(1);
    EXPECT_TRUE(a.form->AgainstStart());
    // run2 states no start time and drops out; the other three stay.
    EXPECT_EQ(a.Chart().PointCount(), 3);
    EXPECT_EQ(*a.form->PlaceOf(0), Ten);
    // 12:30 is 2.5 hours after 10:00, so 9000 seconds are added. Stated times are counted as if
    // they were UTC, which keeps the result independent of the time zone of the machine.
    EXPECT_EQ(*a.form->PlaceOf(3), Ten + 2.5 * 3600);
    EXPECT_FALSE(a.form->PlaceOf(2));
    EXPECT_EQ(a.Plot()->xAxis->label(), "Start time (as the files state it)");
    // QCustomPlot works out ticks and their labels while it draws, so they are read only after a
    // replot.
    a.Plot()->replot();
    EXPECT_TRUE(a.Plot()->xAxis->tickVectorLabels().join(' ').contains("2026-12-25"));
    EXPECT_TRUE(a.Status().startsWith("4 spectra, 0 selected, 1 not shown (no start time)")) << a.Status().toStdString();
    EXPECT_EQ(a.Get<QLabel>("statusLbl")->toolTip(), "Not shown: run2");

    // A frame around every point shown, Delete: the spectrum not shown stays.
    a.Get<QToolButton>("cropButton")->click();
    // The three points shown are deleted, which moves run2 from index 2 to index 0 of the work
    // list.
    QTest::keyClick(a.form.get(), Qt::Key_Delete);
    ASSERT_EQ(a.form->FWorkList.size(), 1u);
    EXPECT_EQ(a.form->FWorkList[0].Text, "run2");
}

TEST(ReviewAxes, CountRatesAreTotalsOverLiveTime) {
    Acquisitions a;
    a.Get<QToolButton>("totalsButton")->click();
    EXPECT_EQ(a.form->Value(a.form->FWorkList[1]), 3000);
    a.Get<QToolButton>("rateButton")->click();
    // Totals and rates exclude each other: pressing one button releases the other, here and on the
    // way back.
    EXPECT_FALSE(a.Get<QToolButton>("totalsButton")->isChecked());
    // Total over live time: 1000 / 100 = 10, 3000 / 200 = 15 and 2000 / 50 = 40. run2 has 500
    // counts but no live time, so it gets an empty value rather than a number.
    EXPECT_EQ(*a.form->ValueOf(a.form->FWorkList[0]), 10);
    EXPECT_EQ(*a.form->ValueOf(a.form->FWorkList[1]), 15);
    EXPECT_FALSE(a.form->ValueOf(a.form->FWorkList[2]));
    EXPECT_EQ(*a.form->ValueOf(a.form->FWorkList[3]), 40);
    EXPECT_EQ(a.Chart().PointCount(), 3);
    EXPECT_EQ(a.Plot()->yAxis->label(), "Count rate (1/s)");
    EXPECT_TRUE(a.Status().contains("1 not shown (no live time)")) << a.Status().toStdString();
    // Totals again: every point.
    a.Get<QToolButton>("totalsButton")->click();
    EXPECT_FALSE(a.Get<QToolButton>("rateButton")->isChecked());
    EXPECT_EQ(a.Chart().PointCount(), 4);
}

TEST(ReviewAxes, EachPointNamesItsSpectrumAndAClickShowsIt) {
    Acquisitions a;
    EXPECT_EQ(a.form->PointTip(0), "run0\nmaximum 220.10\nstart 2026-12-25 10:00:00\nlive 100 s");
    // A missing start or live time is told as unknown, so the tip has four lines for every
    // spectrum.
    EXPECT_EQ(a.form->PointTip(2), "run2\nmaximum 219.90\nstart unknown\nlive unknown");
    a.Get<QToolButton>("totalsButton")->click();
    // Only the second line is compared; it follows the value on the axis, here totals in place of
    // the maximum.
    EXPECT_EQ(a.form->PointTip(1).section('\n', 1, 1), "total counts 3000");

    // Taken with totals on the value axis: the point lies at place 3 and value 2000.
    const QPoint p = a.PointOf(3);
    EXPECT_EQ(a.form->PointAt(p), std::optional<std::size_t>(3));
    // 30 pixels both ways is about 42 pixels off, too far to count as the point.
    EXPECT_EQ(a.form->PointAt(p + QPoint(30, 30)), std::nullopt);
    a.Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(a.Plot()->toolTip(), a.form->PointTip(3));

    std::vector<TSpectrum*> shown;
    a.form->SetShowSpectrum([&](TSpectrum* s) { shown.push_back(s); });
    a.ClickAt(p);
    a.ClickAt(p + QPoint(30, 30));  // no point there
    ASSERT_EQ(shown.size(), 1u);
    // The callback receives the very spectrum that was passed in, not a copy.
    EXPECT_EQ(shown[0], a.spectra[3].get());
    // While "Select spectra" is down a click starts a frame, and shows nothing.
    a.Get<QToolButton>("cropButton")->click();
    // This click hits a point exactly, so only the pressed button can keep the count at one.
    a.ClickAt(a.PointOf(0));
    EXPECT_EQ(shown.size(), 1u);
}

using ReviewWindow = WindowTest;

TEST_F(ReviewWindow, AClickOnAPointShowsThatSpectrumInTheMainWindow) {
    OpenSpectra({WriteSpectrum("a.txt", 300, 150), WriteSpectrum("b.txt", 300, 160),
                 WriteSpectrum("c.txt", 300, 170)});
    // No entry has index -1, so the check below fails if the dialog step never runs.
    int current = -1;
    // Runs while the review is open inside Click(). The cast to a reference throws if another kind
    // of dialog comes up.
    FPrompts.dialogs.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TMaxiForm&>(dialog);
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        auto* chart = form.findChild<PlotView*>("Chart1");
        // Place 2 is the third file, as places count from 0.
        const QPoint p(int(std::lround(chart->XToPixel(2))), int(std::lround(chart->YToPixel(form.Value(form.FWorkList[2])))));
        // The click is a press followed by a release at the same pixel, sent to the inner plot,
        // which receives the mouse.
        for (auto [type, button, buttons] : {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
                                             std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons(Qt::NoButton)}}) {
            QMouseEvent e(type, QPointF(p), QPointF(chart->Plot()->mapToGlobal(p)), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(chart->Plot(), &e);
        }
        // Read before the review closes, to prove that the main window follows the click at once.
        current = FForm->Spectra->currentIndex();
        return int(QDialog::Rejected);
    });
    Click("showMaxButton");
    EXPECT_EQ(current, 2);
    EXPECT_EQ(FForm->Spectra->currentIndex(), 2);  // kept after Cancel
    EXPECT_EQ(FForm->spectrumInfoLbl->text().left(3), "LT ");
}

}  // namespace
}  // namespace corvalen::ui::test

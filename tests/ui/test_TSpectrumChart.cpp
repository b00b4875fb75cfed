// The chart of the current spectrum: looking around with the mouse, the readout, the fit drawn.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "WindowFixture.h"
#include "ui/PlotView.h"
#include "ui/TSpectrumChart.h"
#include <qcustomplot.h>

namespace corvalen::ui::test {
namespace {

// Drives the chart by sending events straight to the plot widget. Test positions are given as
// channel and counts and turned into pixels through the current view, so they must be worked out
// again after a zoom or pan.
class SpectrumChartTest : public WindowTest {
protected:
    // A lifetime-like peak: narrow (sigma 3) at channel 100, with a tail of 20 channels after it,
    // on a background of 10; a wide fit window is pulled into the tail.
    QString Tailed(const QString& name, int channels) const {
        std::string text;
        for (int k = 1; k <= channels; ++k) {
            // The tail begins one channel after the peak: channel 100 gets 10 + 10000 = 10010
            // counts, and channel 101 about 10 + 9460 + 2854 = 12323. The highest channel is thus
            // not the centre of the narrow peak.
            const double d = (k - 100) / 3.0;
            double counts = 10 + 10000 * std::exp(-0.5 * d * d);
            if (k > 100) counts += 3000 * std::exp(-(k - 100) / 20.0);
            // Ten channels to a line, separated by tabs; 300 channels make 30 lines.
            text += std::to_string(std::lround(counts)) + (k % 10 == 0 ? "\r\n" : "\t");
        }
        return WriteFile(name, text);
    }
    PlotView& Chart() const { return *FForm->Chart1; }
    QWidget* Plot() const { return Chart().Plot(); }
    QPoint At(double channel, double counts) const {
        // XToPixel and YToPixel count from the chart's corner, mouse events from the plot's, so
        // the plot's offset inside the chart is taken off.
        return QPoint(int(std::lround(Chart().XToPixel(channel))) - Plot()->x(),
                      int(std::lround(Chart().YToPixel(counts))) - Plot()->y());
    }
    void Send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        // The first button is the one that changed, the second set is what is held after the
        // event. A move therefore has no changed button, and a release no longer lists the
        // released one.
        QMouseEvent event(type, QPointF(pos), QPointF(Plot()->mapToGlobal(pos)), button, buttons, modifiers);
        QApplication::sendEvent(Plot(), &event);
    }
    void Drag(QPoint from, QPoint to, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        Send(QEvent::MouseButtonPress, from, button, button, modifiers);
        // Moves in two steps, by way of the middle, so that the chart sees a drag in progress and
        // not just its end.
        Send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, modifiers);
        Send(QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
        Send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
    }
    PlotView::TView View() const { return Chart().View(); }
};

TEST_F(SpectrumChartTest, ARubberBandZoomsAndThePointerReadsChannelCountsAndTime) {
    const QString file = Tailed("p.txt", 300);
    OpenSpectra({file});
    const std::string bytes = ReadFile(file);
    // Counts of channel 23 as the file has them.
    std::vector<double> counts{0};
    // Line ends are two separators in a row and give an empty piece, which is skipped. The 0
    // already in the list fills index 0, so counts[23] is channel 23.
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = bytes.find_first_of("\t\r\n", i);
        if (end == std::string::npos) end = bytes.size();
        if (end > i) counts.push_back(std::stod(bytes.substr(i, end - i)));
        i = end + 1;
    }
    const QRect r = Chart().PlotRect();
    const int top = r.top() - Plot()->y() + 5;
    const int bottom = r.bottom() - Plot()->y() - 5;
    // The band spans nearly the full height, so mainly the channels are narrowed. The ends are
    // good to half a channel only, as the mouse works in whole pixels.
    Drag(QPoint(At(10, 100).x(), top), QPoint(At(40, 100).x(), bottom), Qt::LeftButton);
    EXPECT_NEAR(View().FKeyLower, 10, 0.5);
    EXPECT_NEAR(View().FKeyUpper, 40, 0.5);
    EXPECT_TRUE(Chart().ViewMovedByUser());

    Send(QEvent::MouseMove, At(23, 100), Qt::NoButton, Qt::NoButton);
    const QString readout = FForm->ChartBar->cursorLbl->text();
    EXPECT_TRUE(readout.startsWith(QStringLiteral("channel 23 \u00b7 counts %1 \u00b7 ").arg(counts[23])))
        << readout.toStdString();
    // The typed calibration, 0.00637 ns a channel, from the maximum the search finds.
    const double ns = (23 - FForm->ChartBar->Fit()->FMaximum) * 0.00637;
    // Channels before the maximum read as negative times: with a maximum at 103, channel 23 would
    // show (23 - 103) * 0.00637 = -0.510 ns.
    EXPECT_TRUE(readout.endsWith(QStringLiteral("%1 ns from the maximum").arg(ns, 0, 'f', 3)))
        << readout.toStdString();
    // Outside the channels nothing is read.
    EXPECT_EQ(FForm->ChartBar->ReadoutAt(0.2), QString());
    EXPECT_EQ(FForm->ChartBar->ReadoutAt(300.6), QString());

    // A click zooms nothing; a double click shows the whole spectrum again, and so does Home.
    const PlotView::TView zoomed = View();
    // Two pixels of movement still count as a click, so an unsteady hand doesn't zoom by accident.
    Drag(At(20, 100), At(20, 100) + QPoint(2, 0), Qt::LeftButton);
    EXPECT_EQ(View().FKeyLower, zoomed.FKeyLower);
    Send(QEvent::MouseButtonDblClick, At(20, 100), Qt::LeftButton, Qt::LeftButton);
    EXPECT_LT(View().FKeyLower, 1);
    EXPECT_GT(View().FKeyUpper, 300);
    // The whole view is the chart's own again, so it no longer counts as chosen by the user.
    EXPECT_FALSE(Chart().ViewMovedByUser());
    Drag(QPoint(At(10, 100).x(), top), QPoint(At(40, 100).x(), bottom), Qt::LeftButton);
    Plot()->setFocus();
    QTest::keyClick(Plot(), Qt::Key_Home);
    EXPECT_GT(View().FKeyUpper, 300);
}

TEST_F(SpectrumChartTest, WheelZoomsAboutThePointerAndPanMovesTheView) {
    OpenSpectra({Tailed("p.txt", 300)});
    const PlotView::TView whole = View();
    const QPoint at = At(100, 100);
    // 240 is two notches of an ordinary wheel, at 120 each. The pixel delta is left empty, as with
    // a plain mouse.
    QWheelEvent wheel(QPointF(at), QPointF(Plot()->mapToGlobal(at)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Plot(), &wheel);
    const PlotView::TView near = View();
    // The range must shrink by more than a fifth and still contain channel 100, the place under
    // the pointer.
    EXPECT_LT(near.FKeyUpper - near.FKeyLower, 0.8 * (whole.FKeyUpper - whole.FKeyLower));
    EXPECT_LT(near.FKeyLower, 100);
    EXPECT_GT(near.FKeyUpper, 100);
    EXPECT_EQ(near.FValueLower, whole.FValueLower);  // Shift zooms the counts

    // Middle button and Ctrl with the left button pan: the width stays, the range moves.
    for (const auto& [button, modifiers] : {std::pair{Qt::MiddleButton, Qt::NoModifier},
                                            std::pair{Qt::LeftButton, Qt::ControlModifier}}) {
        // Read again in each round, because the first pan has already moved the view.
        const PlotView::TView before = View();
        // Dragging the content 10 channels to the left brings channels 10 higher into view, so the
        // lower end rises.
        Drag(At(100, 100), At(90, 100), button, modifiers);
        EXPECT_NEAR(View().FKeyLower - before.FKeyLower, 10, 1.0);
        EXPECT_NEAR(View().FKeyUpper - View().FKeyLower, before.FKeyUpper - before.FKeyLower, 1e-6);
    }
}

// A zoom to channels 80 to 140 survives the change to another spectrum of 300 channels, to the
// exact value. The one with 400 channels is shown whole instead.
TEST_F(SpectrumChartTest, TheViewStaysForSpectraOfOneLengthOnly) {
    OpenSpectra({Tailed("a.txt", 300), Tailed("b.txt", 300), Tailed("c.txt", 400)});
    const QRect r = Chart().PlotRect();
    Drag(QPoint(At(80, 100).x(), r.top() - Plot()->y() + 5), QPoint(At(140, 100).x(), r.top() - Plot()->y() + 6),
         Qt::LeftButton);
    const PlotView::TView zoomed = View();
    EXPECT_NEAR(zoomed.FKeyLower, 80, 0.5);
    FForm->Spectra->setCurrentIndex(1);
    // The index is set from code, which sends no user signal, so the controls are refreshed by
    // hand.
    FForm->RefreshControls();
    EXPECT_EQ(View().FKeyLower, zoomed.FKeyLower);
    EXPECT_EQ(View().FKeyUpper, zoomed.FKeyUpper);
    FForm->Spectra->setCurrentIndex(2);
    FForm->RefreshControls();
    EXPECT_GT(View().FKeyUpper, 400);
}

TEST_F(SpectrumChartTest, TheMaximumAndTheFitWindowFollowTheFitWidth) {
    OpenSpectra({Tailed("p.txt", 300)});
    const TSpectrumChart& bar = *FForm->ChartBar;
    ASSERT_TRUE(Chart().MarkerShown());
    ASSERT_TRUE(Chart().SpanShown());
    const double wide = Chart().MarkerKey();
    // The marker must stand on the position stored in the spectrum itself, not on a second search
    // of the chart's own.
    EXPECT_EQ(wide, FForm->SpectraList()[0]->FMaxPosition);
    EXPECT_EQ(Chart().MarkerCaption(), QStringLiteral("maximum %1").arg(wide, 0, 'f', 2));
    EXPECT_EQ(Chart().SpanHigh() - Chart().SpanLow(), 61);
    EXPECT_LE(Chart().SpanLow(), wide);
    EXPECT_GE(Chart().SpanHigh(), wide);
    // The parabola drawn is the window's: its vertex is the maximum.
    const TFitWindow fit = *bar.Fit();
    // A parabola a x^2 + b x + c has its vertex at -b / (2a).
    EXPECT_NEAR(-fit.FB / (2 * fit.FA), wide, 1e-6);
    EXPECT_GT(Chart().CurvePointCount(), 100);

    FForm->FitWidthSE->setValue(8);
    // The span drawn is one channel wider than the width set: 8 gives 9.
    EXPECT_EQ(Chart().SpanHigh() - Chart().SpanLow(), 9);
    // The narrow window hardly reaches into the tail, so it finds the peak near its true centre,
    // while the wide one lies more than 2 channels higher.
    EXPECT_NEAR(Chart().MarkerKey(), 100, 1.0);
    EXPECT_GT(wide - Chart().MarkerKey(), 2);  // the wide window was pulled into the tail
    EXPECT_NEAR(-bar.Fit()->FB / (2 * bar.Fit()->FA), Chart().MarkerKey(), 1e-6);
}

TEST_F(SpectrumChartTest, LinearCountsAndTheTimeAxis) {
    OpenSpectra({Tailed("p.txt", 300)});
    QCustomPlot* plot = Chart().Plot();
    TSpectrumChart& bar = *FForm->ChartBar;
    EXPECT_TRUE(bar.logCountsCB->isChecked());
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
    bar.logCountsCB->click();
    EXPECT_EQ(plot->yAxis->scaleType(), QCPAxis::stLinear);
    // Changing the scale drops no points; the 300 channels are there on both.
    EXPECT_EQ(Chart().PointCount(), 300);

    EXPECT_EQ(plot->xAxis->label(), "Channel");
    bar.timeAxisCB->click();
    EXPECT_EQ(plot->xAxis->label(), "Time from the maximum (ns)");
    // The ticks are labelled in ns from the maximum: a tick at label 0 sits on the maximum.
    plot->replot();
    // The tick list is rebuilt by a replot, so reading it without the one above could give the
    // ticks of the channel axis.
    const QVector<double> ticks = plot->xAxis->tickVector();
    const QVector<QString> labels = plot->xAxis->tickVectorLabels();
    const auto zero = labels.indexOf(QStringLiteral("0"));
    ASSERT_GE(zero, 0);
    // The axis still runs in channels underneath and only its labels are converted, so the tick
    // labelled 0 has the channel of the maximum as its position.
    EXPECT_NEAR(ticks[zero], bar.Fit()->FMaximum, 1e-6);
    // No calibration known: the channels again.
    FForm->calibrationCB->setEditText(QStringLiteral("x"));
    // The time box has not been clicked again: the axis falls back by itself because the text "x"
    // gives no calibration.
    EXPECT_FALSE(bar.Calibration());
    EXPECT_EQ(plot->xAxis->label(), "Channel");
}

}  // namespace
}  // namespace corvalen::ui::test

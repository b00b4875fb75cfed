/*
 * Turns a spectrum into points, a maximum marker, a shaded window and a fitted curve on a PlotView
 * it is given. ShowSpectrum refreshes FCounts, FCalibration and FFit; ShowAxes and ReadoutAt work
 * from these alone, so ticking the time axis or moving the pointer needs no spectrum at hand. The
 * constructor connects the check boxes and the chart's signals, so later changes of scale, dot
 * size and readout follow from events.
 */
#include "ui/TSpectrumChart.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "core/TSpectrum.h"
#include "ui/PlotView.h"

namespace corvalen::ui {

namespace {

// Numbers of the readout: locale-free, "." always.
QString Fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

TSpectrumChart::TSpectrumChart(PlotView* chart, QWidget* parent) : QWidget(parent), FChart(chart) {
    setObjectName(QStringLiteral("ChartBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(10);
    cursorLbl = new QLabel(this);
    cursorLbl->setObjectName(QStringLiteral("cursorLbl"));
    cursorLbl->setTextFormat(Qt::PlainText);
    // With the width ignored, a long readout cannot widen the window; the stretch given in
    // addWidget hands the label whatever room the check boxes leave.
    cursorLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cursorLbl->setToolTip(QStringLiteral(
        "Wheel: zoom (Shift: counts); drag: zoom into the band; middle button or Ctrl+drag: pan; "
        "double click or Home: the whole spectrum"));
    logCountsCB = new QCheckBox(QStringLiteral("Log counts"), this);
    logCountsCB->setObjectName(QStringLiteral("logCountsCB"));
    logCountsCB->setChecked(true);
    logCountsCB->setFocusPolicy(Qt::NoFocus);
    timeAxisCB = new QCheckBox(QStringLiteral("Time axis"), this);
    timeAxisCB->setObjectName(QStringLiteral("timeAxisCB"));
    timeAxisCB->setFocusPolicy(Qt::NoFocus);
    timeAxisCB->setToolTip(QStringLiteral(
        "The channel axis in ns from the maximum, by the file's calibration or the one typed"));
    row->addWidget(cursorLbl, 1);
    row->addWidget(logCountsCB);
    row->addWidget(timeAxisCB);

    FChart->EnableViewing();
    // The box was ticked before its signal was connected, so the matching scale is set here by
    // hand.
    FChart->SetLogValueAxis(true);
    connect(logCountsCB, &QCheckBox::toggled, this, [this](bool on) { FChart->SetLogValueAxis(on); });
    connect(timeAxisCB, &QCheckBox::toggled, this, [this] { ShowAxes(); });
    // Channels a few pixels apart are drawn as discs, so that a zoomed peak shows its points.
    connect(FChart, &PlotView::ViewMoved, this, [this] {
        const PlotView::TView view = FChart->View();
        // The floor of 1e-9 keeps an empty key range from dividing by zero. A plot 600 pixels wide
        // showing 100 channels gives 6 pixels each and discs of size 4; with 120 channels it gives
        // 5 and size 1.
        const double pixelsPerChannel = FChart->PlotRect().width() / std::max(view.FKeyUpper - view.FKeyLower, 1e-9);
        FChart->SetDotSize(pixelsPerChannel >= 6 ? 4 : 1);
    });
    connect(FChart, &PlotView::MouseMoved, this,
            [this](QPoint pos, Qt::MouseButtons, Qt::KeyboardModifiers) { PointerMoved(pos); });
}

void TSpectrumChart::ShowTimeZero(std::optional<std::pair<double, double>> timeZero) {
    if (timeZero)
        FChart->ShowKeyBand(timeZero->first, timeZero->second);
    else
        FChart->HideKeyBand();
}

// Once FFit is reset, the closing ShowAxes returns to channels even if the time axis is ticked,
// and with FCounts empty ReadoutAt answers every key with an empty text.
void TSpectrumChart::Clear() {
    FChart->HideKeyBand();
    FCounts.clear();
    FFit.reset();
    FChart->Clear();
    FChart->HideMarker();
    FChart->HideSpan();
    FChart->SetCurve({}, {});
    cursorLbl->clear();
    ShowAxes();
}

void TSpectrumChart::ShowSpectrum(const TSpectrum& spectrum, TNumerics& numerics,
                                  std::optional<double> typedCalibration) {
    const std::size_t length = spectrum.FData.Length();
    QVector<double> x, y;
    if (length > 1) {
        x.reserve(qsizetype(length - 1));
        y.reserve(qsizetype(length - 1));
        // Element 0 of the data is not plotted, so data of length 5 gives channels 1 to 4, kept in
        // FCounts at indexes 0 to 3.
        for (std::size_t i = 1; i < length; ++i) {
            x.push_back(double(i));
            y.push_back(spectrum.FData[i]);
        }
    }
    // Must be worked out before FCounts is overwritten, as it compares the new channel count with
    // that of the spectrum shown before. An empty spectrum never counts as the same length.
    const bool sameLength = y.size() == FCounts.size() && !y.isEmpty();
    FCounts = y;
    if (sameLength)
        FChart->SetPointsKeepingView(x, y);
    else
        FChart->SetPoints(x, y);

    const std::optional<double> own = spectrum.FMeasurement.FInputCalibration;
    // The file's value wins only if it is positive; otherwise the typed one is taken, and the next
    // line drops that too unless it is above zero, which also rejects NaN.
    FCalibration = own && *own > 0 ? own : typedCalibration;
    if (FCalibration && !(*FCalibration > 0)) FCalibration.reset();

    FFit = FitWindowOf(spectrum.FData, numerics);
    if (FFit) {
        FChart->ShowMarker(FFit->FMaximum, QStringLiteral("maximum ") + Fixed(FFit->FMaximum, 2));
        // Half a channel is added on both sides so the shading covers the end channels whole: a
        // window of 10 to 14 is shaded from 9.5 to 14.5.
        FChart->ShowSpan(FFit->FFirst - 0.5, FFit->FLast + 0.5);
        QVector<double> px, py;
        // Four points per channel plus the end point make the parabola look smooth: a window of 10
        // to 14 gives 17 points, the last at 10 + 16 * 0.25 = 14.
        const int steps = 4 * (FFit->FLast - FFit->FFirst) + 1;
        for (int i = 0; i < steps; ++i) {
            const double channel = FFit->FFirst + i * 0.25;
            px.push_back(channel);
            py.push_back(FFit->ValueAt(channel));
        }
        FChart->SetCurve(px, py);
    } else {
        FChart->HideMarker();
        FChart->HideSpan();
        FChart->SetCurve({}, {});
    }
    ShowAxes();
}

void TSpectrumChart::ShowAxes() {
    // Time needs both a zero, the fitted maximum, and a scale, the calibration. Lacking either,
    // the axis stays in channels although the box is ticked.
    const bool time = timeAxisCB->isChecked() && FCalibration && FFit;
    if (time) {
        FChart->SetKeyUnits(FFit->FMaximum, *FCalibration);
        FChart->SetKeyLabel(QStringLiteral("Time from the maximum (ns)"));
    } else {
        FChart->ClearKeyUnits();
        FChart->SetKeyLabel(QStringLiteral("Channel"));
    }
    FChart->SetValueLabel(QStringLiteral("Counts"));
}

QString TSpectrumChart::ReadoutAt(double key) const {
    const double channel = std::round(key);
    // Written as a negation so that NaN is refused too. With 100 channels, 100.4 rounds to 100 and
    // is shown, while 0.4 and 100.5 round to 0 and 101 and give an empty text.
    if (!(channel >= 1) || channel > double(FCounts.size())) return QString();
    const auto k = qsizetype(channel);
    QString text = QStringLiteral("channel %1 \u00b7 counts %2")
                       .arg(k)
                       .arg(QString::number(FCounts[k - 1], 'g', 12));
    if (FCalibration && FFit) {
        // With the maximum at 100.5 and 0.05 ns per channel, channel 120 lies 19.5 * 0.05 = 0.975
        // ns after it and reads "+0.975"; negative times bring their own sign.
        const double ns = (channel - FFit->FMaximum) * *FCalibration;
        text += QStringLiteral(" \u00b7 %1%2 ns from the maximum")
                    .arg(ns > 0 ? QStringLiteral("+") : QString())
                    .arg(Fixed(ns, 3));
    }
    return text;
}

void TSpectrumChart::PointerMoved(QPoint pos) {
    cursorLbl->setText(FChart->PlotRect().contains(pos) ? ReadoutAt(FChart->PixelToX(pos.x()))
                                                        : QString());
}

}  // namespace corvalen::ui

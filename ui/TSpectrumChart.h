#pragma once
// The chart of the current spectrum and the line under it: the counts of every channel, the
// maximum the search finds with the fit width of now as a line with its value, the fit's window
// shaded and the window's parabola drawn over it; a readout of the channel under the pointer,
// its counts and its time from the maximum; "Log counts" and "Time axis".
//
// The chart is a PlotView of the caller's (the window lays it out); TSpectrumChart is the line
// of controls under it and drives it. Looking around (zoom, pan, reset) is the PlotView's; the
// view stays where the user put it when the next spectrum shown has as many channels.
#include <QVector>
#include <QWidget>
#include <optional>

#include "core/FitWindow.h"

class QCheckBox;
class QLabel;

namespace corvalen {
class TNumerics;
class TSpectrum;
}  // namespace corvalen

namespace corvalen::ui {

class PlotView;

class TSpectrumChart : public QWidget {
    Q_OBJECT
public:
    TSpectrumChart(PlotView* chart, QWidget* parent);

    // Shows spectrum (its file's calibration where it states one, else typedCalibration, for
    // the time axis and readout). The maximum and window are the search's with the width of
    // numerics now.
    void ShowSpectrum(const TSpectrum& spectrum, TNumerics& numerics,
                      std::optional<double> typedCalibration);
    void Clear();
    // The time zero of template alignment and its uncertainty (channels), or none.
    void ShowTimeZero(std::optional<std::pair<double, double>> timeZero);

    // The readout for a key of the chart (a channel, fractions rounded); empty outside the
    // channels.
    QString ReadoutAt(double key) const;
    const std::optional<TFitWindow>& Fit() const { return FFit; }
    // The calibration in use (ns per channel); nothing when none is known.
    std::optional<double> Calibration() const { return FCalibration; }

    QLabel* cursorLbl = nullptr;
    QCheckBox* logCountsCB = nullptr;   // "Log counts"
    QCheckBox* timeAxisCB = nullptr;    // "Time axis"

private:
    void ShowAxes();
    void PointerMoved(QPoint pos);

    PlotView* FChart;
    QVector<double> FCounts;  // channel k at index k - 1
    std::optional<TFitWindow> FFit;
    std::optional<double> FCalibration;
};

}  // namespace corvalen::ui

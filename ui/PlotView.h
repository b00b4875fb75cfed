#pragma once
// PlotView: the one scatter chart of the windows, a thin layer over QCustomPlot.
//
// A single point series on a linear key axis (bottom) and a linear or logarithmic value axis
// (left), with the axes fitted to the data. The windows fill it with SetPoints, ask for the
// plot rectangle and the pixel-to-value conversion, save it as a bitmap and listen to its mouse
// signals; they never need to touch QCustomPlot unless for something special (Plot()).
//
// Coordinates are widget pixels of the PlotView (the QCustomPlot child fills it exactly, so they
// are the same for both). Widgets laid over the chart (the selection frame) are best made
// children of Plot(): mouse events they leave unhandled then go on to the chart.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

class QCustomPlot;
class QCPGraph;
class QCPErrorBars;
class QCPItemRect;
class QCPItemStraightLine;
class QCPItemText;
class QMouseEvent;
class QRubberBand;
class QWheelEvent;

namespace corvalen::ui {

class PlotView : public QWidget {
    Q_OBJECT
public:
    enum class PointStyle {
        Dot,     // one red pixel per point (a spectrum, one dot per channel)
        Circle,  // a small red circle drawn with a 2-pixel pen (the maxima)
    };

    explicit PlotView(PointStyle style, QWidget* parent = nullptr);

    // Logarithmic value axis with decade ticks. Values of zero or below are then left out of
    // the series (no gap, no warning); the points already given are filled in again.
    void SetLogValueAxis(bool logarithmic);
    bool LogValueAxis() const { return FLog; }

    // Extra room around the data when the axes are fitted, as a fraction of the data range on
    // each side (on a log axis: of the range in decades). 0 fits the axes exactly to the data.
    void SetRangeMargin(double fraction);

    // At least this much room (in value units) below and above the points on a linear value
    // axis, whatever the fraction gives. 0 (the default) asks for none.
    void SetMinValueMargin(double units);

    // Replaces the points (xs[i], ys[i]); the shorter vector decides their number. Fits the
    // axes to the data and replots.
    void SetPoints(const QVector<double>& xs, const QVector<double>& ys);
    void Clear();
    // Points in the series (after leaving out non-positive values on a log axis).
    int PointCount() const;
    // Vertical error bars of ± errors[i] on the points of SetPoints, in their order (empty:
    // none); set after the points. The bars do not widen the axes.
    void SetErrorBars(const QVector<double>& errors);
    int ErrorBarCount() const;

    // Points drawn over the series as filled blue circles (a selection); they leave the axes
    // as the series decides them.
    void SetHighlighted(const QVector<double>& xs, const QVector<double>& ys);
    int HighlightedCount() const;
    // Points drawn over the series as dark red crosses: maxima the search cannot vouch for.
    void SetMarked(const QVector<double>& xs, const QVector<double>& ys);
    int MarkedCount() const;

    // A horizontal line at value `centre` over a shaded band from `low` to `high`, across the
    // whole width, behind the points; HideBand removes it. The band does not widen the axes.
    void ShowBand(double centre, double low, double high);
    void HideBand();
    bool BandShown() const;

    // The caption of the value axis (empty: none).
    void SetValueLabel(const QString& label);
    // The caption of the key axis (empty: none).
    void SetKeyLabel(const QString& label);

    // Looking around (the spectrum's chart; off by default, where the mouse is the caller's):
    // the wheel zooms the key axis about the pointer (with Shift the value axis), a drag with the
    // left button zooms into its rubber band, a drag with the middle button or with Ctrl held
    // pans, and a double click or Home shows all points again. ViewMoved is emitted after each.
    void EnableViewing();
    // Whether the user has zoomed or panned since the points were last fitted.
    bool ViewMovedByUser() const { return FViewMoved; }
    // Fits the axes to the points again.
    void ResetView();
    // Like SetPoints, but keeps the axes where the user put them (when they did).
    void SetPointsKeepingView(const QVector<double>& xs, const QVector<double>& ys);
    struct TView {
        double FKeyLower, FKeyUpper, FValueLower, FValueUpper;
    };
    TView View() const;
    void SetView(const TView& view);

    // A vertical line at key x with a caption at its top; HideMarker removes it.
    void ShowMarker(double x, const QString& caption);
    void HideMarker();
    bool MarkerShown() const;
    QString MarkerCaption() const;
    double MarkerKey() const;
    // A dashed vertical line at key x over a shaded band from x - sd to x + sd (a time zero and
    // its uncertainty); HideKeyBand removes it.
    void ShowKeyBand(double x, double sd);
    void HideKeyBand();
    bool KeyBandShown() const;
    double KeyBandCentre() const;
    double KeyBandHalfWidth() const;
    // A shaded band over the key range from low to high, the whole height, behind the points.
    void ShowSpan(double low, double high);
    void HideSpan();
    bool SpanShown() const;
    double SpanLow() const;
    double SpanHigh() const;
    // A line through the points (xs[i], ys[i]) over the series; empty vectors remove it. It does
    // not widen the axes.
    void SetCurve(const QVector<double>& xs, const QVector<double>& ys);
    int CurvePointCount() const;

    // The dots of a Dot series drawn this many pixels wide (1: one pixel a channel).
    void SetDotSize(int pixels);

    // Key axis labels in other units: a key k is labelled (k - origin) * scale (scale > 0).
    // ClearKeyUnits labels the keys themselves again.
    void SetKeyUnits(double origin, double scale);
    void ClearKeyUnits();
    // Key axis ticks on whole numbers only (a place in a list).
    void SetIntegerKeyTicks();
    // Key axis ticks as date and time (keys in seconds since 1970, shown as UTC wall time).
    void SetDateTimeKeyTicks();

    // The axis rectangle (the area bounded by the axes) in widget pixels.
    QRect PlotRect() const;
    // Axis values at a pixel position of the bottom (key) and left (value) axis.
    double PixelToX(double px) const;
    double PixelToY(double py) const;
    // The reverse, for tests and overlays.
    double XToPixel(double x) const;
    double YToPixel(double y) const;

    // Writes the whole chart at its present size on a white background as a BMP file,
    // whatever the extension of path. False when the file could not be written.
    bool SaveBmp(const QString& path);
    // The same picture in the format that the extension of path names: .png, .jpg or .jpeg,
    // .bmp, .pdf (any case); BMP for any other name and for a name without extension.
    bool SaveImage(const QString& path);

    QCustomPlot* Plot() const { return FPlot; }
    QCPGraph* Series() const { return FGraph; }

signals:
    // Mouse events on the chart, in widget pixels. button is the button that changed (none for
    // a move); buttons and modifiers are the state held at the time of the event.
    void MousePressed(QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers);
    void MouseMoved(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void MouseReleased(QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers modifiers);
    // The axes' ranges changed: the user zoomed, panned or reset the view, or new points
    // were fitted.
    void ViewMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refill();
    void ViewPress(QMouseEvent* event);
    void ViewMove(QMouseEvent* event);
    void ViewRelease(QMouseEvent* event);
    void ViewWheel(QWheelEvent* event);
    void UserMovedView();
    void RefillCurve();
    void FitAxes();
    QPoint ToView(const QMouseEvent* event) const;

    QCustomPlot* FPlot = nullptr;
    QCPGraph* FGraph = nullptr;
    QCPGraph* FHighlight = nullptr;
    QCPErrorBars* FErrorBars = nullptr;
    QCPGraph* FMarked = nullptr;
    QCPItemRect* FBand = nullptr;
    QCPItemStraightLine* FBandCentre = nullptr;
    QVector<double> FXs, FYs;  // the points as given, before leaving any out
    QCPItemStraightLine* FMarker = nullptr;
    QCPItemText* FMarkerText = nullptr;
    QCPItemRect* FSpan = nullptr;
    QCPItemStraightLine* FZeroLine = nullptr;
    QCPItemRect* FZeroBand = nullptr;
    QCPGraph* FCurve = nullptr;
    QVector<double> FCurveXs, FCurveYs;  // the curve as given
    bool FViewing = false;
    bool FViewMoved = false;
    enum class TDrag { None, Band, Pan } FDrag = TDrag::None;
    QPoint FDragStart;                 // in the plot's pixels
    TView FDragView{};                 // the view when the pan began
    QRubberBand* FRubberBand = nullptr;
    bool FLog = false;
    double FMargin = 0.0;
    double FMinValueMargin = 0.0;
};

}  // namespace corvalen::ui

/*
 * Draws a scatter plot in a QCustomPlot child and lays highlights, bands, markers, error bars and
 * a curve over it. Points given by the caller are stored unfiltered, and Refill copies the
 * drawable ones into the graph, fits the axes, rebuilds the curve and emits ViewMoved, so a change
 * of scale or margin starts again from the full data. Bands and markers are made when first shown,
 * then hidden and shown again. Zooming and panning work after EnableViewing; they set FViewMoved,
 * which SetPointsKeepingView reads to decide whether new points may refit the axes. Positions
 * passed in and out are pixels of this widget, while the mouse handlers work in pixels of the
 * inner plot.
 */
#include "PlotView.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <qcustomplot.h>

namespace corvalen::ui {

namespace {

// Labels a key k as (k - origin) * scale, with ticks at round values of that.
class TUnitsTicker final : public QCPAxisTicker {
public:
    // The scale must not be 0, because generate divides by it to get back to keys. With origin 100
    // and scale 0.5, key 300 is labelled (300 - 100) * 0.5 = 100.
    TUnitsTicker(double origin, double scale) : FOrigin(origin), FScale(scale) {}
    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        // The base ticker runs on the range in display units, so the round values and the label
        // texts both belong to those units.
        const QCPRange units((range.lower - FOrigin) * FScale, (range.upper - FOrigin) * FScale);
        QCPAxisTicker::generate(units, locale, formatChar, precision, ticks, subTicks, tickLabels);
        // The axis places ticks by key, so the positions are turned back while the labels keep
        // their unit values. With origin 100 and scale 0.5, a tick labelled 50 sits at key 50 /
        // 0.5 + 100 = 200.
        for (double& t : ticks) t = t / FScale + FOrigin;
        if (subTicks)
            for (double& t : *subTicks) t = t / FScale + FOrigin;
    }

private:
    double FOrigin, FScale;
};

}  // namespace

PlotView::PlotView(PointStyle style, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A child of this widget, so Qt deletes it with the view; the graphs and items added below
    // belong to the plot in turn.
    FPlot = new QCustomPlot(this);
    layout->addWidget(FPlot);

    FPlot->setBackground(Qt::white);
    // The plot's own dragging and zooming stay off, so a mouse drag is free for whoever listens to
    // the signals, or for the handlers that EnableViewing connects.
    FPlot->setInteractions(QCP::Interactions());  // no zoom, no panning, no selection
    FPlot->setNoAntialiasingOnDrag(true);
    FPlot->setMouseTracking(true);  // moves without a button held, for hover feedback
    FPlot->legend->setVisible(false);
    // No emphasised zero line: value 0 is a grid line like any other.
    for (QCPAxis* axis : {FPlot->xAxis, FPlot->yAxis})
        axis->grid()->setZeroLinePen(axis->grid()->pen());

    FGraph = FPlot->addGraph(FPlot->xAxis, FPlot->yAxis);
    FGraph->setObjectName(QStringLiteral("Series1"));
    FGraph->setLineStyle(QCPGraph::lsNone);
    FGraph->setAdaptiveSampling(false);  // every point is drawn, none thinned out
    if (style == PointStyle::Dot) {
        FGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, QPen(Qt::red, 1),
                                                Qt::NoBrush, 1));
        FGraph->setAntialiasedScatters(false);
    } else {
        FGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::red, 2),
                                                Qt::NoBrush, 6));
        FGraph->setAntialiasedScatters(true);
    }
    FGraph->setPen(QPen(Qt::red));

    // Added after FGraph on the same layer, so the filled discs are painted over the points they
    // highlight; the crosses of FMarked come later still and lie on top of both.
    FHighlight = FPlot->addGraph(FPlot->xAxis, FPlot->yAxis);
    FHighlight->setObjectName(QStringLiteral("Selected"));
    FHighlight->setLineStyle(QCPGraph::lsNone);
    FHighlight->setAdaptiveSampling(false);
    FHighlight->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(Qt::blue, 1),
                                                QBrush(Qt::blue), 7));
    FMarked = FPlot->addGraph(FPlot->xAxis, FPlot->yAxis);
    FMarked->setObjectName(QStringLiteral("Untrusted"));
    FMarked->setLineStyle(QCPGraph::lsNone);
    FMarked->setAdaptiveSampling(false);
    FMarked->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, QPen(Qt::darkRed, 2), Qt::NoBrush, 11));

    // The three mouse signals are passed on in this widget's coordinates, the same ones that
    // PlotRect, PixelToX and PixelToY use, so a receiver can combine them without converting.
    connect(FPlot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        emit MousePressed(ToView(e), e->button(), e->buttons(), e->modifiers());
    });
    connect(FPlot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        emit MouseMoved(ToView(e), e->buttons(), e->modifiers());
    });
    connect(FPlot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
        emit MouseReleased(ToView(e), e->button(), e->buttons(), e->modifiers());
    });
}

QPoint PlotView::ToView(const QMouseEvent* event) const {
    return FPlot->mapTo(this, event->position().toPoint());
}

// Refill must follow the change of scale: a logarithmic axis cannot show values of 0 or less, and
// those left out come back from FXs and FYs when the axis turns linear again. It also refits the
// axes, so a zoomed view is lost.
void PlotView::SetLogValueAxis(bool logarithmic) {
    FLog = logarithmic;
    if (logarithmic) {
        FPlot->yAxis->setScaleType(QCPAxis::stLogarithmic);
        FPlot->yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    } else {
        FPlot->yAxis->setScaleType(QCPAxis::stLinear);
        FPlot->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    Refill();
}

// The fraction is of the fitted range and is added at both ends: 0.05 on keys 100 to 200 gives 95
// to 205. Zero, a negative number or NaN means no margin.
void PlotView::SetRangeMargin(double fraction) {
    FMargin = fraction > 0 ? fraction : 0.0;
    Refill();
}

// Given in units of the value axis, not as a fraction; it guarantees room above and below the
// points even when their values lie close together. FitAxes applies it on a linear axis only.
void PlotView::SetMinValueMargin(double units) {
    FMinValueMargin = units > 0 ? units : 0.0;
    Refill();
}

// Extra entries of the longer list are ignored. The data goes straight to the graph without
// passing through Refill, so the axes keep their range and a later SetPoints leaves the old
// highlights in place until this is called again.
void PlotView::SetHighlighted(const QVector<double>& xs, const QVector<double>& ys) {
    const qsizetype n = std::min(xs.size(), ys.size());
    FHighlight->setData(xs.mid(0, n), ys.mid(0, n));
    FPlot->replot();
}

int PlotView::HighlightedCount() const { return FHighlight->dataCount(); }

void PlotView::SetMarked(const QVector<double>& xs, const QVector<double>& ys) {
    const qsizetype n = std::min(xs.size(), ys.size());
    FMarked->setData(xs.mid(0, n), ys.mid(0, n));
    FPlot->replot();
}

int PlotView::MarkedCount() const { return FMarked->dataCount(); }

void PlotView::ShowBand(double centre, double low, double high) {
    // The rectangle and the centre line are created together and owned by the plot, so testing
    // FBand covers both.
    if (!FBand) {
        // Behind the points: on the grid's layer, drawn after the grid lines.
        FBand = new QCPItemRect(FPlot);
        FBand->setLayer(QStringLiteral("grid"));
        FBand->setPen(QPen(QColor(70, 110, 200, 120), 0));
        FBand->setBrush(QColor(120, 160, 230, 60));
        // Horizontal positions are fractions of the axis rectangle, 0 left and 1 right, so the
        // band fills the whole width at any zoom, while its top and bottom stay tied to values.
        FBand->topLeft->setTypeX(QCPItemPosition::ptAxisRectRatio);
        FBand->bottomRight->setTypeX(QCPItemPosition::ptAxisRectRatio);
        FBandCentre = new QCPItemStraightLine(FPlot);
        FBandCentre->setLayer(QStringLiteral("grid"));
        FBandCentre->setPen(QPen(QColor(30, 60, 160), 1.5, Qt::DashLine));
    }
    FBand->topLeft->setCoords(0.0, high);
    FBand->bottomRight->setCoords(1.0, low);
    // A straight line item runs on without end through its two points, so the keys 0 and 1 merely
    // give it a level direction.
    FBandCentre->point1->setCoords(0.0, centre);
    FBandCentre->point2->setCoords(1.0, centre);
    FBand->setVisible(true);
    FBandCentre->setVisible(true);
    FPlot->replot();
}

void PlotView::HideBand() {
    if (!FBand) return;
    FBand->setVisible(false);
    FBandCentre->setVisible(false);
    FPlot->replot();
}

bool PlotView::BandShown() const { return FBand && FBand->visible(); }

void PlotView::SetValueLabel(const QString& label) {
    FPlot->yAxis->setLabel(label);
    FPlot->replot();
}

void PlotView::SetKeyLabel(const QString& label) {
    FPlot->xAxis->setLabel(label);
    FPlot->replot();
}

// Refits the axes through Refill and so drops a zoomed view; SetPointsKeepingView is the way to
// replace points without that.
void PlotView::SetPoints(const QVector<double>& xs, const QVector<double>& ys) {
    const qsizetype n = std::min(xs.size(), ys.size());
    FXs = xs.mid(0, n);
    FYs = ys.mid(0, n);
    Refill();
}

void PlotView::Clear() {
    FXs.clear();
    FYs.clear();
    Refill();
}

// Counts the points drawn, so on a logarithmic axis those with values of 0 or less are not
// included.
int PlotView::PointCount() const { return FGraph->dataCount(); }

// Errors are matched to the points by position in the graph's data, not by key. An empty list
// detaches the bars from the graph, which is what makes ErrorBarCount return 0.
void PlotView::SetErrorBars(const QVector<double>& errors) {
    if (!FErrorBars) {
        FErrorBars = new QCPErrorBars(FPlot->xAxis, FPlot->yAxis);
        FErrorBars->setObjectName(QStringLiteral("ErrorBars1"));
        FErrorBars->setErrorType(QCPErrorBars::etValueError);
        FErrorBars->setPen(QPen(QColor(200, 0, 0), 1));
        FErrorBars->setWhiskerWidth(4);
        FErrorBars->removeFromLegend();
    }
    if (errors.isEmpty()) {
        FErrorBars->setDataPlottable(nullptr);
        FErrorBars->data()->clear();
    } else {
        FErrorBars->setDataPlottable(FGraph);
        FErrorBars->setData(errors);
    }
    FPlot->replot();
}

int PlotView::ErrorBarCount() const {
    return FErrorBars && FErrorBars->dataPlottable() ? FErrorBars->dataCount() : 0;
}

// The order matters: FitAxes reads the graph's new data, and FViewMoved is cleared because the
// fitted view replaces whatever the user had set. The signal comes last, when listeners can
// convert positions with the final ranges.
void PlotView::Refill() {
    QVector<double> xs, ys;
    xs.reserve(FXs.size());
    ys.reserve(FYs.size());
    for (qsizetype i = 0; i < FXs.size(); ++i) {
        // Written as a negated comparison so that NaN is left out as well. On a logarithmic axis
        // the values 5, 0 and -1 leave just the 5.
        if (FLog && !(FYs[i] > 0)) continue;
        xs.push_back(FXs[i]);
        ys.push_back(FYs[i]);
    }
    FGraph->setData(xs, ys);
    FitAxes();
    FViewMoved = false;
    RefillCurve();
    FPlot->replot();
    emit ViewMoved();
}

// Fits to FGraph alone, so highlights, bands and the curve never widen the view. Without points
// the axes keep the range they had.
void PlotView::FitAxes() {
    if (FGraph->dataCount() == 0) return;
    FGraph->rescaleAxes();
    if (FMargin > 0) {
        const QCPRange x = FPlot->xAxis->range();
        const double dx = x.size() * FMargin;
        FPlot->xAxis->setRange(x.lower - dx, x.upper + dx);
        const QCPRange y = FPlot->yAxis->range();
        if (FLog) {
            // On a logarithmic axis the margin is a share of the decades, since subtracting a
            // share of the range could push the lower end below zero. For 10 to 1000 and 0.1, two
            // decades give 0.2, a factor of about 1.58, and a range of about 6.3 to 1585.
            const double decades = std::log10(y.upper / y.lower) * FMargin;
            const double factor = std::pow(10.0, decades);
            FPlot->yAxis->setRange(y.lower / factor, y.upper * factor);
        } else {
            const double dy = y.size() * FMargin;
            FPlot->yAxis->setRange(y.lower - dy, y.upper + dy);
        }
    }
    if (FMinValueMargin > 0 && !FLog) {
        bool found = false;
        const QCPRange values = FGraph->getValueRange(found);
        if (found) {
            const QCPRange y = FPlot->yAxis->range();
            // Can only widen the range. Values 10 to 11 with a fraction of 0.05 are fitted as 9.95
            // to 11.05; a minimum margin of 1 makes that 9 to 12.
            FPlot->yAxis->setRange(std::min(y.lower, values.lower - FMinValueMargin),
                                   std::max(y.upper, values.upper + FMinValueMargin));
        }
    }
}

QRect PlotView::PlotRect() const {
    const QRect r = FPlot->axisRect()->rect();
    return QRect(FPlot->mapTo(this, r.topLeft()), r.size());
}

// The axis counts pixels from the plot's left edge, so the plot's offset in this widget is taken
// off first; XToPixel adds it back and is the inverse.
double PlotView::PixelToX(double px) const {
    return FPlot->xAxis->pixelToCoord(px - FPlot->x());
}

double PlotView::PixelToY(double py) const {
    return FPlot->yAxis->pixelToCoord(py - FPlot->y());
}

double PlotView::XToPixel(double x) const { return FPlot->xAxis->coordToPixel(x) + FPlot->x(); }

double PlotView::YToPixel(double y) const { return FPlot->yAxis->coordToPixel(y) + FPlot->y(); }

// The suffix chooses the format regardless of case, and anything unknown, or no suffix, is written
// as BMP under the path as given. The image has the plot's current size on screen.
bool PlotView::SaveImage(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const int w = FPlot->width();
    const int h = FPlot->height();
    bool ok = false;
    if (suffix == QLatin1String("png")) {
        ok = FPlot->savePng(path, w, h);
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        ok = FPlot->saveJpg(path, w, h);
    } else if (suffix == QLatin1String("pdf")) {
        ok = FPlot->savePdf(path, w, h);
    } else {
        return SaveBmp(path);
    }
    // Needed for the same reason as in SaveBmp: drawing into a file can change the layout, and the
    // replot restores the one on screen.
    FPlot->replot();
    return ok;
}

bool PlotView::SaveBmp(const QString& path) {
    // QCustomPlot renders into a pixmap filled with the background brush (white) and writes it
    // as BMP whatever the extension says.
    const bool ok = FPlot->saveBmp(path, FPlot->width(), FPlot->height());
    FPlot->replot();  // rendering may have laid the chart out anew
    return ok;
}

}  // namespace corvalen::ui

namespace corvalen::ui {

// ---- looking around ----

void PlotView::EnableViewing() {
    // A second call must do nothing, or the handlers would be connected twice and one wheel step
    // would zoom twice.
    if (FViewing) return;
    FViewing = true;
    FRubberBand = new QRubberBand(QRubberBand::Rectangle, FPlot);
    FRubberBand->setObjectName(QStringLiteral("zoomBand"));
    // The plot has to be able to take the keyboard focus, otherwise the event filter would never
    // see the Home key.
    FPlot->setFocusPolicy(Qt::ClickFocus);
    FPlot->installEventFilter(this);
    connect(FPlot, &QCustomPlot::mousePress, this, &PlotView::ViewPress);
    connect(FPlot, &QCustomPlot::mouseMove, this, &PlotView::ViewMove);
    connect(FPlot, &QCustomPlot::mouseRelease, this, &PlotView::ViewRelease);
    connect(FPlot, &QCustomPlot::mouseWheel, this, &PlotView::ViewWheel);
    connect(FPlot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
        // The second click of a double click is still followed by a release; with no drag
        // recorded, ViewRelease leaves the view just reset as it is.
        FDrag = TDrag::None;
        FRubberBand->hide();
        ResetView();
    });
}

bool PlotView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FPlot && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Home) {
        ResetView();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Goes back to the fitted view without touching the data. Clearing FViewMoved means that the next
// SetPointsKeepingView fits the axes again.
void PlotView::ResetView() {
    FitAxes();
    FViewMoved = false;
    FPlot->replot();
    emit ViewMoved();
}

// Called after the axis ranges have been set by a pan, a band or the wheel; it marks the view as
// the user's own.
void PlotView::UserMovedView() {
    FViewMoved = true;
    FPlot->replot();
    emit ViewMoved();
}

PlotView::TView PlotView::View() const {
    const QCPRange x = FPlot->xAxis->range();
    const QCPRange y = FPlot->yAxis->range();
    return {x.lower, x.upper, y.lower, y.upper};
}

// Does not set FViewMoved, so a view set from outside counts as the user's only if the flag was
// already set.
void PlotView::SetView(const TView& view) {
    FPlot->xAxis->setRange(view.FKeyLower, view.FKeyUpper);
    FPlot->yAxis->setRange(view.FValueLower, view.FValueUpper);
    FPlot->replot();
    emit ViewMoved();
}

void PlotView::SetPointsKeepingView(const QVector<double>& xs, const QVector<double>& ys) {
    // Both must be read before SetPoints, whose Refill fits the axes and clears the flag.
    const bool keep = FViewMoved;
    const TView view = View();
    SetPoints(xs, ys);
    if (!keep) return;
    // A log axis cannot keep a lower end at or below zero.
    if (FLog && !(view.FValueLower > 0)) return;
    SetView(view);
    // Set again because SetPoints cleared it; without this the view would survive one update and
    // be lost at the next.
    FViewMoved = true;
}

// A press outside the axis rectangle, on the labels for instance, starts no drag. The middle
// button, or the left one with Ctrl, pans; the left button alone draws a zoom band.
void PlotView::ViewPress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!FPlot->axisRect()->rect().contains(pos)) return;
    FDragStart = pos;
    if (event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        FDrag = TDrag::Pan;
        FDragView = View();
        FPlot->setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton) {
        FDrag = TDrag::Band;
        FRubberBand->setGeometry(QRect(pos, QSize()));
        FRubberBand->show();
    }
}

void PlotView::ViewMove(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (FDrag == TDrag::Band) {
        FRubberBand->setGeometry(QRect(FDragStart, pos).normalized());
    } else if (FDrag == TDrag::Pan) {
        // The starting view is put back first so that both pixels are converted on the same scale
        // and errors don't build up from move to move. With 0 to 100 across 200 pixels, a drag
        // from pixel 150 to 110 gives 75 - 55 = 20 and a view of 20 to 120.
        SetView(FDragView);
        QCPAxis* x = FPlot->xAxis;
        QCPAxis* y = FPlot->yAxis;
        const double dx = x->pixelToCoord(FDragStart.x()) - x->pixelToCoord(pos.x());
        x->setRange(FDragView.FKeyLower + dx, FDragView.FKeyUpper + dx);
        if (FLog) {
            // Equal distances on a logarithmic axis are equal ratios, so the range is multiplied
            // rather than shifted. Dragging from value 100 to where 10 was gives a factor of 10
            // and turns 1 to 1000 into 10 to 10000.
            const double factor = y->pixelToCoord(FDragStart.y()) / y->pixelToCoord(pos.y());
            y->setRange(FDragView.FValueLower * factor, FDragView.FValueUpper * factor);
        } else {
            const double dy = y->pixelToCoord(FDragStart.y()) - y->pixelToCoord(pos.y());
            y->setRange(FDragView.FValueLower + dy, FDragView.FValueUpper + dy);
        }
        UserMovedView();
    }
}

void PlotView::ViewRelease(QMouseEvent* event) {
    const TDrag drag = FDrag;
    // Cleared before any of the returns, so no path leaves a drag running after the button is up.
    FDrag = TDrag::None;
    if (drag == TDrag::Pan) {
        FPlot->unsetCursor();
        return;
    }
    if (drag != TDrag::Band) return;
    FRubberBand->hide();
    const QRect band = QRect(FDragStart, event->position().toPoint()).normalized();
    // A click, or a band too thin to mean a range, zooms nothing; a flat band zooms the key
    // axis only.
    if (band.width() < 4) return;
    QCPAxis* x = FPlot->xAxis;
    QCPAxis* y = FPlot->yAxis;
    x->setRange(x->pixelToCoord(band.left()), x->pixelToCoord(band.right()));
    // Pixels count downwards, so the bottom edge of the band is the lower value.
    if (band.height() >= 4) y->setRange(y->pixelToCoord(band.bottom()), y->pixelToCoord(band.top()));
    UserMovedView();
}

void PlotView::ViewWheel(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) return;
    // An ordinary wheel notch is 120 units, so one notch up shrinks the range to 0.85 of its size
    // and one down widens it by 1 / 0.85. The coordinate under the pointer stays put: 0 to 100
    // with the pointer at 40 becomes 6 to 91. Shift zooms the value axis instead of the key axis.
    const double factor = std::pow(0.85, steps / 120.0);  // up: closer
    const QPointF pos = event->position();
    if (event->modifiers() & Qt::ShiftModifier)
        FPlot->yAxis->scaleRange(factor, FPlot->yAxis->pixelToCoord(pos.y()));
    else
        FPlot->xAxis->scaleRange(factor, FPlot->xAxis->pixelToCoord(pos.x()));
    UserMovedView();
}

// ---- marks over the points ----

void PlotView::ShowMarker(double x, const QString& caption) {
    if (!FMarker) {
        FMarker = new QCPItemStraightLine(FPlot);
        FMarker->setPen(QPen(QColor(20, 90, 20), 1.5));
        // Vertical positions are fractions of the axis rectangle, 0 at the top and 1 at the
        // bottom, so the line keeps its full height and the caption its place near the top however
        // the values are zoomed.
        FMarker->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FMarker->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FMarkerText = new QCPItemText(FPlot);
        FMarkerText->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FMarkerText->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        FMarkerText->setPadding(QMargins(4, 2, 4, 2));
        FMarkerText->setColor(QColor(20, 90, 20));
        FMarkerText->setBrush(QColor(255, 255, 255, 210));
        FMarkerText->setClipToAxisRect(true);
    }
    FMarker->point1->setCoords(x, 0.0);
    FMarker->point2->setCoords(x, 1.0);
    FMarkerText->position->setCoords(x, 0.02);
    FMarkerText->setText(caption);
    FMarker->setVisible(true);
    FMarkerText->setVisible(true);
    FPlot->replot();
}

void PlotView::HideMarker() {
    if (!FMarker) return;
    FMarker->setVisible(false);
    FMarkerText->setVisible(false);
    FPlot->replot();
}

bool PlotView::MarkerShown() const { return FMarker && FMarker->visible(); }
QString PlotView::MarkerCaption() const { return MarkerShown() ? FMarkerText->text() : QString(); }
// Returns 0.0 when no marker is shown, which is also a possible key, so MarkerShown has to be
// asked to tell the two apart. The span and key band getters behave alike.
double PlotView::MarkerKey() const { return MarkerShown() ? FMarker->point1->coords().x() : 0.0; }

// Shades the keys from low to high over the full height of the chart, behind the points, and
// follows the key axis when it is zoomed.
void PlotView::ShowSpan(double low, double high) {
    if (!FSpan) {
        FSpan = new QCPItemRect(FPlot);
        FSpan->setLayer(QStringLiteral("grid"));
        FSpan->setPen(Qt::NoPen);
        FSpan->setBrush(QColor(60, 160, 60, 45));
        FSpan->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FSpan->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    FSpan->topLeft->setCoords(low, 0.0);
    FSpan->bottomRight->setCoords(high, 1.0);
    FSpan->setVisible(true);
    FPlot->replot();
}

void PlotView::HideSpan() {
    if (!FSpan) return;
    FSpan->setVisible(false);
    FPlot->replot();
}

bool PlotView::SpanShown() const { return FSpan && FSpan->visible(); }
double PlotView::SpanLow() const { return SpanShown() ? FSpan->topLeft->coords().x() : 0.0; }
double PlotView::SpanHigh() const { return SpanShown() ? FSpan->bottomRight->coords().x() : 0.0; }

void PlotView::ShowKeyBand(double x, double sd) {
    // The line and its band are created together, so testing the line is enough here and in the
    // methods that hide or read them.
    if (!FZeroLine) {
        FZeroBand = new QCPItemRect(FPlot);
        FZeroBand->setLayer(QStringLiteral("grid"));
        FZeroBand->setPen(Qt::NoPen);
        FZeroBand->setBrush(QColor(40, 90, 220, 70));
        FZeroBand->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FZeroBand->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FZeroLine = new QCPItemStraightLine(FPlot);
        FZeroLine->setPen(QPen(QColor(30, 60, 180), 1.5, Qt::DashLine));
        FZeroLine->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        FZeroLine->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    // The band reaches sd to either side of x: 120 and 3 shade 117 to 123, from which
    // KeyBandHalfWidth gets back (123 - 117) / 2 = 3.
    FZeroBand->topLeft->setCoords(x - sd, 0.0);
    FZeroBand->bottomRight->setCoords(x + sd, 1.0);
    FZeroLine->point1->setCoords(x, 0.0);
    FZeroLine->point2->setCoords(x, 1.0);
    FZeroBand->setVisible(true);
    FZeroLine->setVisible(true);
    FPlot->replot();
}

void PlotView::HideKeyBand() {
    if (!FZeroLine) return;
    FZeroBand->setVisible(false);
    FZeroLine->setVisible(false);
    FPlot->replot();
}

bool PlotView::KeyBandShown() const { return FZeroLine && FZeroLine->visible(); }
double PlotView::KeyBandCentre() const { return KeyBandShown() ? FZeroLine->point1->coords().x() : 0.0; }
double PlotView::KeyBandHalfWidth() const {
    return KeyBandShown() ? (FZeroBand->bottomRight->coords().x() - FZeroBand->topLeft->coords().x()) / 2 : 0.0;
}

// Keeps the unfiltered curve so that Refill can rebuild it after a change of scale. The axes are
// not refitted, so parts of the curve may lie outside the view.
void PlotView::SetCurve(const QVector<double>& xs, const QVector<double>& ys) {
    const qsizetype n = std::min(xs.size(), ys.size());
    FCurveXs = xs.mid(0, n);
    FCurveYs = ys.mid(0, n);
    RefillCurve();
    FPlot->replot();
}

// Leaves the replot to its callers. The graph is created with the first curve that has points;
// after that an empty curve just empties it.
void PlotView::RefillCurve() {
    if (!FCurve) {
        if (FCurveXs.isEmpty()) return;
        FCurve = FPlot->addGraph(FPlot->xAxis, FPlot->yAxis);
        FCurve->setObjectName(QStringLiteral("Curve"));
        FCurve->setLineStyle(QCPGraph::lsLine);
        FCurve->setPen(QPen(QColor(20, 90, 20), 2));
        FCurve->setAdaptiveSampling(false);
    }
    QVector<double> xs, ys;
    for (qsizetype i = 0; i < FCurveXs.size(); ++i) {
        if (FLog && !(FCurveYs[i] > 0)) continue;
        xs.push_back(FCurveXs[i]);
        ys.push_back(FCurveYs[i]);
    }
    FCurve->setData(xs, ys);
}

int PlotView::CurvePointCount() const { return FCurve ? FCurve->dataCount() : 0; }

void PlotView::SetDotSize(int pixels) {
    // A size of 1 or less gives a single-pixel dot, anything larger a filled disc of that
    // diameter. Either replaces the style chosen in the constructor.
    if (pixels <= 1)
        FGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, QPen(Qt::red, 1), Qt::NoBrush, 1));
    else
        FGraph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(Qt::red, 1), QBrush(Qt::red), pixels));
    FPlot->replot();
}

// ---- axis labels ----

void PlotView::SetKeyUnits(double origin, double scale) {
    // Changes the labels alone: points, views and pixel conversions stay in the original keys. The
    // scale must not be 0.
    FPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TUnitsTicker(origin, scale)));
    FPlot->replot();
}

void PlotView::ClearKeyUnits() {
    FPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    FPlot->replot();
}

void PlotView::SetIntegerKeyTicks() {
    auto* ticker = new QCPAxisTickerFixed;
    ticker->setTickStep(1.0);
    // The step is a whole multiple of 1 and never less, so zooming in to a range 3 wide still
    // gives ticks at whole numbers and not at fractions.
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    ticker->setTickCount(8);
    FPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(ticker));
    // Sub-ticks would fall between whole numbers when the step is 1.
    FPlot->xAxis->setSubTicks(false);
    FPlot->replot();
}

void PlotView::SetDateTimeKeyTicks() {
    auto* ticker = new QCPAxisTickerDateTime;
    ticker->setDateTimeFormat(QStringLiteral("HH:mm\nyyyy-MM-dd"));
    // Keys are read as seconds since 1970 and labelled in UTC, so the labels don't shift with the
    // computer's time zone. The line break in the format puts the date under the time.
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setTickCount(5);
    FPlot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(ticker));
    // Switched on again because SetIntegerKeyTicks turns them off on the same axis.
    FPlot->xAxis->setSubTicks(true);
    FPlot->replot();
}

}  // namespace corvalen::ui

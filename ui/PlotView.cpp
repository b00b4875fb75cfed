#include "PlotView.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>
#include <qcustomplot.h>

namespace corvalen::ui {

PlotView::PlotView(PointStyle style, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FPlot = new QCustomPlot(this);
    layout->addWidget(FPlot);

    FPlot->setBackground(Qt::white);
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

void PlotView::SetRangeMargin(double fraction) {
    FMargin = fraction > 0 ? fraction : 0.0;
    Refill();
}

void PlotView::SetMinValueMargin(double units) {
    FMinValueMargin = units > 0 ? units : 0.0;
    Refill();
}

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
    if (!FBand) {
        // Behind the points: on the grid's layer, drawn after the grid lines.
        FBand = new QCPItemRect(FPlot);
        FBand->setLayer(QStringLiteral("grid"));
        FBand->setPen(QPen(QColor(70, 110, 200, 120), 0));
        FBand->setBrush(QColor(120, 160, 230, 60));
        FBand->topLeft->setTypeX(QCPItemPosition::ptAxisRectRatio);
        FBand->bottomRight->setTypeX(QCPItemPosition::ptAxisRectRatio);
        FBandCentre = new QCPItemStraightLine(FPlot);
        FBandCentre->setLayer(QStringLiteral("grid"));
        FBandCentre->setPen(QPen(QColor(30, 60, 160), 1.5, Qt::DashLine));
    }
    FBand->topLeft->setCoords(0.0, high);
    FBand->bottomRight->setCoords(1.0, low);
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

int PlotView::PointCount() const { return FGraph->dataCount(); }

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

void PlotView::Refill() {
    QVector<double> xs, ys;
    xs.reserve(FXs.size());
    ys.reserve(FYs.size());
    for (qsizetype i = 0; i < FXs.size(); ++i) {
        if (FLog && !(FYs[i] > 0)) continue;
        xs.push_back(FXs[i]);
        ys.push_back(FYs[i]);
    }
    FGraph->setData(xs, ys);
    FitAxes();
    FPlot->replot();
}

void PlotView::FitAxes() {
    if (FGraph->dataCount() == 0) return;
    FGraph->rescaleAxes();
    if (FMargin > 0) {
        const QCPRange x = FPlot->xAxis->range();
        const double dx = x.size() * FMargin;
        FPlot->xAxis->setRange(x.lower - dx, x.upper + dx);
        const QCPRange y = FPlot->yAxis->range();
        if (FLog) {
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
            FPlot->yAxis->setRange(std::min(y.lower, values.lower - FMinValueMargin),
                                   std::max(y.upper, values.upper + FMinValueMargin));
        }
    }
}

QRect PlotView::PlotRect() const {
    const QRect r = FPlot->axisRect()->rect();
    return QRect(FPlot->mapTo(this, r.topLeft()), r.size());
}

double PlotView::PixelToX(double px) const {
    return FPlot->xAxis->pixelToCoord(px - FPlot->x());
}

double PlotView::PixelToY(double py) const {
    return FPlot->yAxis->pixelToCoord(py - FPlot->y());
}

double PlotView::XToPixel(double x) const { return FPlot->xAxis->coordToPixel(x) + FPlot->x(); }

double PlotView::YToPixel(double y) const { return FPlot->yAxis->coordToPixel(y) + FPlot->y(); }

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

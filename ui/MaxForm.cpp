/*
 * Plots one number per spectrum, its maximum, template time zero, total counts or count rate,
 * against list place or start time, and lets the user thin out the list. FSource keeps the list as
 * given, FWorkList the one being cut. ValueOf and PlaceOf serve the plot, the status line, the hit
 * test and the frame alike, so these agree on what is shown. A selection is either the set
 * FSelected or the rectangle FFrame; applying it replaces FWorkList, and PlotMaxima has to follow,
 * since only there is the chart given the new numbers.
 */
#include "MaxForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QToolTip>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "ErrorGuard.h"
#include "EvBevel.h"
#include "PlotView.h"
#include "Prompts.h"
#include "TextBytes.h"
#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/Statistics.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/ExportFiles.h"
#include "output/OutputFile.h"

namespace corvalen::ui {

namespace {

QToolButton* AddToolButton(QToolBar* bar, const QString& name, const QString& text) {
    auto* button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);  // flat
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(button);
    return button;
}

QPushButton* AddButton(QWidget* parent, QHBoxLayout* row, const QString& name,
                       const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A push button in a QDialog is auto-default unless told otherwise and could be clicked by
    // Return, a key this window uses for keeping the selection.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

// Pointer shapes of the frame machine's states; state 1 keeps the shape it has.
void ShowStateCursor(QWidget* chart, std::uint8_t state) {
    switch (state) {
    case TMaxiForm::DragTop:
    case TMaxiForm::DragBottom: chart->setCursor(Qt::SizeVerCursor); break;
    case TMaxiForm::DragLeft:
    case TMaxiForm::DragRight: chart->setCursor(Qt::SizeHorCursor); break;
    case TMaxiForm::DragMove: chart->setCursor(Qt::SizeAllCursor); break;
    case TMaxiForm::DragNone: chart->unsetCursor(); break;
    default: break;
    }
}

}  // namespace

std::string MaximaFileBytes(const std::vector<TMaxiEntry>& list, TNumerics& numerics) {
    std::string bytes;
    // Lines follow the list's order, and an empty list gives an empty string. Spectrum is
    // dereferenced unchecked, so each entry has to point to a live spectrum.
    for (const TMaxiEntry& entry : list) bytes += MaximaFileLine(*entry.Spectrum, numerics);
    return bytes;
}

// The order matters: widgets first, then connections, then the first plot, then the key filters.
// Filling the axis box and the band field before they are connected keeps their change signals
// from replotting a half-built window.
TMaxiForm::TMaxiForm(std::vector<TMaxiEntry> source, TNumerics& numerics, Prompts& prompts,
                     QWidget* parent, TTimeZeros timeZeros)
    : QDialog(parent), FSource(std::move(source)), FNumerics(numerics), FPrompts(prompts),
      FTimeZeros(std::move(timeZeros)) {
    setObjectName("MaxiForm");
    setWindowTitle("Maxima");
    setFixedSize(649, 455);
    // Centred in the area that panels and task bars leave free; with no screen the position is
    // left to the window system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);

    auto* bar = new QToolBar(this);
    bar->setObjectName("ToolBar1");
    FSaveChartButton = AddToolButton(bar, "SpeedButton1", "Save chart");
    FSaveTextButton = AddToolButton(bar, "SpeedButton2", "Save to text file");
    FSaveTableButton = AddToolButton(bar, "saveTableButton", "Save table");
    FSaveTableButton->setToolTip("Save name, place, maximum, total counts, count rate, start and live "
                                 "time of the shown spectra as CSV");
    FCropButton = AddToolButton(bar, "cropButton", "Select spectra");
    FUndoButton = AddToolButton(bar, "undoButton", "Reset spectra");
    FOutliersButton = AddToolButton(bar, "outliersButton", "Select outliers");
    FTotalsButton = new QToolButton(this);  // in the row of the axes, below
    FTotalsButton->setObjectName("totalsButton");
    FTotalsButton->setText("Total counts");
    FTotalsButton->setAutoRaise(true);
    FTotalsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FOutliersButton->setToolTip("Select the points outside the band of the median ± k MAD");
    FTotalsButton->setToolTip("Plot each spectrum's total counts in place of its maximum");
    FTotalsButton->setCheckable(true);
    FTimeZerosButton = new QToolButton(this);  // in the row of the axes, below
    FTimeZerosButton->setObjectName("timeZerosButton");
    FTimeZerosButton->setText("Time zeros");
    FTimeZerosButton->setAutoRaise(true);
    FTimeZerosButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FTimeZerosButton->setToolTip(FTimeZeros.empty()
                                     ? "The time zeros of template alignment (choose it in the Shift group)"
                                     : "Plot each spectrum's template time zero with its uncertainty in place "
                                       "of its maximum");
    FTimeZerosButton->setCheckable(true);
    // Without time zeros the button cannot be pressed, so ShowsTimeZeros stays false for the life
    // of the window.
    FTimeZerosButton->setEnabled(!FTimeZeros.empty());
    FCropButton->setCheckable(true);
    FUndoButton->setCheckable(true);
    // Nothing to reset yet; ApplyPoints and ApplySelection enable it once the working list has
    // been cut.
    FUndoButton->setEnabled(false);
    layout->addWidget(bar);

    // What is plotted against what: a row under the tool bar.
    auto* axesRow = new QHBoxLayout;
    axesRow->setContentsMargins(8, 0, 8, 0);
    axesRow->setSpacing(6);
    auto* againstLabel = new QLabel("Against", this);
    againstLabel->setObjectName("againstLbl");
    FAgainst = new QComboBox(this);
    FAgainst->setObjectName("againstCB");
    FAgainst->addItems({"place in the list", "start time"});
    FAgainst->setToolTip("The horizontal axis: the place in the list, or the start of each acquisition");
    // Without focus the box cannot change the axis through arrow keys or typed letters meant for
    // the window.
    FAgainst->setFocusPolicy(Qt::NoFocus);
    againstLabel->setBuddy(FAgainst);
    FRateButton = new QToolButton(this);
    FRateButton->setObjectName("rateButton");
    FRateButton->setText("Count rate");
    FRateButton->setAutoRaise(true);
    FRateButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FRateButton->setToolTip("Plot each spectrum's total counts over its live time (spectra without a live time are not shown)");
    FRateButton->setCheckable(true);
    axesRow->addWidget(againstLabel);
    axesRow->addWidget(FAgainst);
    axesRow->addStretch(1);
    axesRow->addWidget(FTimeZerosButton);
    axesRow->addWidget(FTotalsButton);
    axesRow->addWidget(FRateButton);
    layout->addLayout(axesRow);

    FChart = new PlotView(PlotView::PointStyle::Circle, this);
    FChart->setObjectName("Chart1");
    FChart->Plot()->setObjectName("Chart1Plot");
    FChart->SetRangeMargin(0.05);  // the circles stay inside the axes
    FChart->SetMinValueMargin(1.0);
    layout->addWidget(FChart, 1);

    // The band's factor and the numbers of the list.
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(8, 0, 8, 0);
    auto* bandLabel = new QLabel("Band: median \u00b1", this);
    bandLabel->setObjectName("bandLbl");
    FBandEdit = new QLineEdit("3.5", this);
    FBandEdit->setObjectName("bandTxt");
    FBandEdit->setFixedWidth(44);
    FBandEdit->setToolTip("k: the band spans the median \u00b1 k median absolute deviations");
    auto* madLabel = new QLabel("MAD", this);
    madLabel->setObjectName("madLbl");
    FStatusLabel = new QLabel(this);
    FStatusLabel->setObjectName("statusLbl");
    FStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(bandLabel);
    statusRow->addWidget(FBandEdit);
    statusRow->addWidget(madLabel);
    statusRow->addSpacing(16);
    statusRow->addWidget(FStatusLabel, 1);
    layout->addLayout(statusRow);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    FCropSelectedButton = AddButton(this, row, "cropSelectedButton", "Crop selection");
    FCutSelectedButton = AddButton(this, row, "cutSelectedButton", "Cut selection");
    row->addStretch(1);
    FOkButton = AddButton(this, row, "Button1", "Ok");
    FCancelButton = AddButton(this, row, "Button2", "Cancel");
    FCropSelectedButton->hide();
    FCutSelectedButton->hide();
    layout->addLayout(row);

    // Every handler runs inside the window's error guard.
    const auto guarded = [this](auto handler) {
        // The handler is copied into the closure because the connection outlives this constructor.
        // The signal's arguments are all passed on, so a handler has to accept each of them, used
        // or not; hence the unnamed bool and int parameters below.
        return [this, handler](auto&&... args) {
            Guarded(this, FPrompts, [&] { handler(args...); });
        };
    };
    connect(FSaveChartButton, &QToolButton::clicked, this, guarded([this](bool) { SpeedButton1Click(); }));
    connect(FSaveTextButton, &QToolButton::clicked, this, guarded([this](bool) { SpeedButton2Click(); }));
    connect(FSaveTableButton, &QToolButton::clicked, this, guarded([this](bool) { saveTableButtonClick(); }));
    // The two toggles form one group that may be all up: pressing one down releases the
    // other without running the other's handler.
    connect(FCropButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) FUndoButton->setChecked(false);
                cropButtonClick();
            }));
    connect(FOutliersButton, &QToolButton::clicked, this,
            guarded([this](bool) { outliersButtonClick(); }));
    // Totals, count rates and time zeros replace the maxima one at a time.
    connect(FTotalsButton, &QToolButton::clicked, this, guarded([this](bool down) {
                // setChecked emits toggled but not clicked, so releasing a button here causes no
                // second replot. Totals against rates is settled in totalsButtonClick and
                // rateButtonClick.
                if (down) FTimeZerosButton->setChecked(false);
                totalsButtonClick();
            }));
    connect(FTimeZerosButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) {
                    FTotalsButton->setChecked(false);
                    FRateButton->setChecked(false);
                }
                totalsButtonClick();
            }));
    connect(FRateButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) FTimeZerosButton->setChecked(false);
                rateButtonClick();
            }));
    connect(FAgainst, &QComboBox::currentIndexChanged, this, guarded([this](int) { againstChanged(); }));
    connect(FBandEdit, &QLineEdit::textChanged, this,
            guarded([this](const QString&) { PlotMaxima(); }));
    connect(FUndoButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) FCropButton->setChecked(false);
                undoButtonClick();
            }));
    connect(FCropSelectedButton, &QPushButton::clicked, this,
            guarded([this](bool) { cropSelectedButtonClick(FCropSelectedButton); }));
    connect(FCutSelectedButton, &QPushButton::clicked, this,
            guarded([this](bool) { cropSelectedButtonClick(FCutSelectedButton); }));
    connect(FOkButton, &QPushButton::clicked, this, guarded([this](bool) { Button1Click(); }));
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(FChart, &PlotView::MousePressed, this,
            guarded([this](QPoint pos, Qt::MouseButton button, Qt::MouseButtons,
                           Qt::KeyboardModifiers mods) { Chart1MouseDown(pos, button, mods); }));
    connect(FChart, &PlotView::MouseMoved, this,
            guarded([this](QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
                Chart1MouseMove(pos, buttons, mods);
                PointerOver(pos, buttons);
            }));
    connect(FChart, &PlotView::MouseReleased, this,
            guarded([this](QPoint pos, Qt::MouseButton button, Qt::MouseButtons, Qt::KeyboardModifiers) {
                Chart1MouseUp();
                // A click on a point (no frame being drawn) shows its spectrum in the main window.
                const bool click = button == Qt::LeftButton && FPressAt == pos && !FCropButton->isChecked();
                // Chart1MouseDown stores a place only for a plain left press, and the release must
                // hit the same pixel to count as a click. Resetting it keeps one press from
                // serving two releases.
                FPressAt = QPoint(-1, -1);
                if (!click || !FShowSpectrum) return;
                if (const auto i = PointAt(pos)) FShowSpectrum(FWorkList[*i].Spectrum);
            }));

    // The frame lies on the chart itself, so the clicks it leaves go on to the chart.
    FFrame = new TEvBevel(FChart->Plot());
    FFrame->setObjectName("FFrame");
    FFrame->hide();

    // PlotMaxima reads the toggles, the axis box and the band field and ends in the status line,
    // which asks whether the frame is hidden. All of them, the frame included, must exist by now.
    LoadList(FSource);
    PlotMaxima();
    FDragState = DragNone;

    // The window sees every key before the focused control does.
    installEventFilter(this);
    // The search is recursive but finds just the widgets that exist at this moment; one created
    // later would need its own filter, or its keys would bypass FormKeyDown.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void TMaxiForm::LoadList(const std::vector<TMaxiEntry>& list) { FWorkList = list; }

bool TMaxiForm::ShowsTotals() const { return FTotalsButton->isChecked(); }
bool TMaxiForm::ShowsTimeZeros() const { return FTimeZerosButton->isChecked(); }
bool TMaxiForm::ShowsRates() const { return FRateButton->isChecked(); }
bool TMaxiForm::AgainstStart() const { return FAgainst->currentIndex() == 1; }

// An unknown value reads as 0 here and looks like a real one; use ValueOf where the two must be
// told apart.
double TMaxiForm::Value(const TMaxiEntry& entry) const { return ValueOf(entry).value_or(0.0); }

// Picks the plotted number by the toggles, with time zeros tested first and the maximum as the
// case with no toggle down. Empty means the spectrum cannot be shown in this mode, which happens
// only for count rates. With 12000 counts in 60 s of live time the rate is 200.
std::optional<double> TMaxiForm::ValueOf(const TMaxiEntry& entry) const {
    if (ShowsTimeZeros()) {
        const auto found = FTimeZeros.find(entry.Spectrum);
        // A spectrum with no time zero of its own is still plotted, at its maximum position;
        // PlotMaxima gives it an error bar of 0.
        return found != FTimeZeros.end() ? found->second.first : entry.Spectrum->FMaxPosition;
    }
    if (!ShowsTotals() && !ShowsRates()) return entry.Spectrum->FMaxPosition;
    double total = 0;
    // The sum over the data is kept per spectrum, since this runs again for each point on a mouse
    // move or replot. Entries are not renewed, so the counts must not change while the window is
    // open.
    if (const auto found = FTotals.find(entry.Spectrum); found != FTotals.end()) {
        total = found->second;
    } else {
        total = TotalCounts(entry.Spectrum->FData);
        FTotals.emplace(entry.Spectrum, total);
    }
    if (!ShowsRates()) return total;
    const std::optional<double> live = entry.Spectrum->FMeasurement.FLiveTime;
    // Written as a negation so that a live time that is not a number is refused along with zero
    // and negative ones, before the division.
    if (!live || !(*live > 0)) return std::nullopt;
    return total / *live;
}

namespace {

// Gives the start as seconds on an axis, or nothing when the text is empty or not an ISO date.
// "1970-01-01T01:00:00" gives 3600 on a computer in any time zone.
std::optional<double> StartSeconds(const TSpectrum& spectrum) {
    const std::string& start = spectrum.FMeasurement.FStart;
    if (start.empty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(QString::fromStdString(start), Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    // Relabels the clock time as UTC without shifting it, so the axis shows the hour written in
    // the file. An offset in the text is dropped the same way.
    time.setTimeSpec(Qt::UTC);
    return double(time.toSecsSinceEpoch());
}

}  // namespace

// The place counts from 0 within the working list, so it closes up after a cut: with the first two
// of five spectra gone, the one at place 2 moves to 0. The index must be below the list's size.
std::optional<double> TMaxiForm::PlaceOf(std::size_t i) const {
    if (!AgainstStart()) return double(i);
    return StartSeconds(*FWorkList[i].Spectrum);
}

// Builds the hover text from the same ValueOf as the plot, so the counts or rate in it match the
// point's height. A missing start or live time is written out as unknown.
QString TMaxiForm::PointTip(std::size_t i) const {
    const TSpectrum& s = *FWorkList[i].Spectrum;
    QStringList lines;
    lines << FWorkList[i].Text;
    const std::optional<double> value = ValueOf(FWorkList[i]);
    const QString shown = value ? QString::fromStdString(FormatGeneral(*value, 7)) : QString("unknown");
    if (ShowsRates())
        lines << "count rate " + shown + " /s";
    else if (ShowsTotals())
        lines << "total counts " + shown;
    else
        lines << "maximum " + QString::number(s.FMaxPosition, 'f', 2);
    const std::string& start = s.FMeasurement.FStart;
    lines << "start " + (start.empty() ? QString("unknown") : QString::fromStdString(start).replace('T', ' '));
    lines << "live " + (s.FMeasurement.FLiveTime ? QString::number(*s.FMeasurement.FLiveTime, 'g', 12) + " s"
                                                 : QString("unknown"));
    return lines.join('\n');
}

// Finds the shown point nearest to a pixel by comparing squared distances, which spares the square
// root. A point 3 pixels across and 4 down scores 25, is within the limit of 64 and becomes the
// new limit for the rest.
std::optional<std::size_t> TMaxiForm::PointAt(QPoint pos) const {
    std::optional<std::size_t> nearest;
    double best = 8.0 * 8.0;  // within 8 pixels
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        const auto x = PlaceOf(i);
        const auto y = ValueOf(FWorkList[i]);
        if (!x || !y) continue;
        const double dx = FChart->XToPixel(*x) - pos.x();
        const double dy = FChart->YToPixel(*y) - pos.y();
        // The equality lets a point exactly 8 pixels away count, and of several points at the same
        // distance the last in the list wins.
        if (dx * dx + dy * dy <= best) {
            best = dx * dx + dy * dy;
            nearest = i;
        }
    }
    return nearest;
}

void TMaxiForm::PointerOver(QPoint pos, Qt::MouseButtons buttons) {
    // With a button held the pointer is drawing or dragging a frame, and a tip would cover it.
    if (buttons != Qt::NoButton) return;
    const auto i = PointAt(pos);
    if (!i) {
        // Both are needed: hiding removes the tip on screen, while clearing the widget's own text
        // stops Qt from showing the old one at the next pause of the pointer.
        FChart->Plot()->setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    const QString tip = PointTip(*i);
    FChart->Plot()->setToolTip(tip);
    // Shows the tip at once instead of after Qt's hover delay.
    QToolTip::showText(FChart->Plot()->mapToGlobal(pos), tip, FChart->Plot());
}

// Runs on each keystroke in the band field, so half-typed text such as a lone minus sign has to
// mean "no band" and not an error box. Negative factors and values that are not numbers fail the
// comparison and end the same way; 0 is accepted.
std::optional<double> TMaxiForm::BandFactor() const {
    try {
        const double k = StrToFloat(FBandEdit->text().toStdString());
        if (k >= 0) return k;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Rebuilds the chart from the working list, the toggles, the axis choice, the selection and the
// band factor. It has to run after a change to one of them; it alters none of them itself.
void TMaxiForm::PlotMaxima() {
    QVector<double> xs, ys, selectedXs, selectedYs, markedXs, markedYs;
    std::vector<double> values;
    xs.reserve(static_cast<qsizetype>(FWorkList.size()));
    ys.reserve(static_cast<qsizetype>(FWorkList.size()));
    values.reserve(FWorkList.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        const std::optional<double> x = PlaceOf(i);
        const std::optional<double> value = ValueOf(FWorkList[i]);
        if (!x || !value) continue;  // told in the status line
        const double y = *value;
        xs.push_back(*x);
        ys.push_back(y);
        values.push_back(y);
        largest = std::max(largest, std::fabs(y));
        // The selection is held by spectrum and not by index, so it stays right when places in the
        // list shift.
        if (FSelected.count(FWorkList[i].Spectrum)) {
            selectedXs.push_back(*x);
            selectedYs.push_back(y);
        }
        const TSpectrum& s = *FWorkList[i].Spectrum;
        // The fault concerns where the maximum lies, so points are marked for maxima and time
        // zeros but not where the height is a count or a rate.
        if (!ShowsTotals() && !ShowsRates() && JudgeMaximum(s.FMaxPosition, s.FMaxSearch) != TMaximumFault::None) {
            markedXs.push_back(*x);
            markedYs.push_back(y);
        }
    }
    // Maxima keep at least one channel of room around them; totals a thousandth of their size.
    const bool counted = ShowsTotals() || ShowsRates();
    // A largest total of 50000 gives a margin of 50, and one of 200 gives 1, as 0.2 is below the
    // floor. A largest rate of 200 gives 0.2, because rates have a far lower floor.
    FChart->SetMinValueMargin(counted ? std::max(ShowsRates() ? 1e-9 : 1.0, largest * 1e-3) : 1.0);
    FChart->SetValueLabel(ShowsRates()       ? "Count rate (1/s)"
                          : ShowsTotals()    ? "Total counts"
                          : ShowsTimeZeros() ? "Time zero (channel)"
                                             : "Maximum position (channel)");
    if (AgainstStart()) {
        FChart->SetDateTimeKeyTicks();
        FChart->SetKeyLabel("Start time (as the files state it)");
    } else {
        FChart->SetIntegerKeyTicks();
        FChart->SetKeyLabel("Spectrum (place in the list)");
    }
    FChart->SetPoints(xs, ys);
    QVector<double> errors;
    if (ShowsTimeZeros()) {
        // One bar a point shown, in the points' order.
        for (std::size_t i = 0; i < FWorkList.size(); ++i) {
            // Must skip exactly the entries the first loop skipped; one bar too many would put
            // each later bar on its neighbour's point.
            if (!PlaceOf(i) || !ValueOf(FWorkList[i])) continue;
            const auto found = FTimeZeros.find(FWorkList[i].Spectrum);
            errors.push_back(found != FTimeZeros.end() ? found->second.second : 0.0);
        }
    }
    // Called in each mode, with an empty list outside time zeros, so that the chart is told to
    // give up the bars of an earlier mode.
    FChart->SetErrorBars(errors);
    FChart->SetHighlighted(selectedXs, selectedYs);
    FChart->SetMarked(markedXs, markedYs);
    const std::optional<double> k = BandFactor();
    // With no points shown there is no median to draw the band around.
    if (k && !values.empty()) {
        const TBand band = ShowsTotals() ? CountsBand(values, *k) : MadBand(values, *k);
        FChart->ShowBand(band.FMedian, band.FLow, band.FHigh);
    } else {
        FChart->HideBand();
    }
    UpdateStatus();
}

// Composes the line from the values now shown: list size, selection, what is left out and why,
// then median and spread. The statistics cover the shown spectra, while the first number counts
// the whole working list.
QString TMaxiForm::StatusText() const {
    std::vector<double> values;
    values.reserve(FWorkList.size());
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        const auto value = ValueOf(FWorkList[i]);
        if (value && PlaceOf(i)) values.push_back(*value);
        else ++hidden;
    }
    // Picked points take precedence over the frame, the same order in which Ok and the keys act on
    // them.
    const std::size_t selected = !FSelected.empty() ? FSelected.size() : PointsInFrame();
    QString text = QString("%1 spectra, %2 selected").arg(FWorkList.size()).arg(selected);
    // A list place is never missing and only a rate can lack a value, so on the place axis the
    // reason must be the live time.
    if (hidden > 0)
        text += QString(", %1 not shown (no %2)")
                    .arg(hidden)
                    .arg(AgainstStart() && ShowsRates() ? "start or live time"
                         : AgainstStart()               ? "start time"
                                                        : "live time");
    if (!values.empty()) {
        const double median = Median(values);
        const double mad = MedianAbsoluteDeviation(values, median);
        text += QString(", median %1, MAD %2")
                    .arg(QString::fromStdString(FormatGeneral(median, 7)))
                    .arg(QString::fromStdString(FormatGeneral(mad, 4)));
        // Which spread the band of totals uses.
        if (ShowsTotals()) {
            // Names the spread that applies. With a median of 10000 the root is 100: a MAD of 40
            // gives the floor of 100, a MAD of 150 gives the MAD. With median and MAD both 0 the
            // floor is 1. The absolute value keeps the root defined for a negative median.
            const double root = std::sqrt(std::fabs(median));
            text += root >= mad && root >= 1.0
                        ? QString(", band floor \u221Amedian %1 (counting statistics)")
                              .arg(QString::fromStdString(FormatGeneral(root, 4)))
                    : mad < 1.0 ? QString(", band floor 1")
                                : QString(", band on the MAD");
        }
    }
    return text;
}

void TMaxiForm::UpdateStatus() {
    FStatusLabel->setText(StatusText());
    // The spectra not shown, by name.
    QStringList hidden;
    // The same test as the count in StatusText, so the names in the tip match the number in the
    // line.
    for (std::size_t i = 0; i < FWorkList.size(); ++i)
        if (!PlaceOf(i) || !ValueOf(FWorkList[i])) hidden << FWorkList[i].Text;
    FStatusLabel->setToolTip(hidden.isEmpty() ? QString() : "Not shown: " + hidden.join(", "));
}

// Counts by subtraction: with 10 spectra in the list and 7 left after cutting the frame, 3 are
// inside. Points on the frame's edge or not shown survive the cut and so are not counted.
std::size_t TMaxiForm::PointsInFrame() const {
    // A hidden frame keeps its last geometry and would still count points. isHidden is asked
    // because isVisible is also false while the window itself is not yet shown.
    if (FFrame->isHidden()) return 0;
    return FWorkList.size() - FrameResult(1).size();
}

void TMaxiForm::ShowSelectionButtons(bool shown) {
    FCropSelectedButton->setVisible(shown);
    FCutSelectedButton->setVisible(shown);
}

// Empties the selection and its highlight without a full replot. The crop and cut buttons stay as
// they are, since a frame may still need them; callers decide about them.
void TMaxiForm::ClearPoints() {
    if (FSelected.empty()) return;
    FSelected.clear();
    FChart->SetHighlighted({}, {});
    UpdateStatus();
}

// Uses the mode numbers of FrameResult: 0 keeps the selected entries, 1 keeps the others. The
// order of the list is preserved.
std::vector<TMaxiEntry> TMaxiForm::PointsResult(int mode) const {
    std::vector<TMaxiEntry> kept;
    for (const TMaxiEntry& entry : FWorkList) {
        const bool selected = FSelected.count(entry.Spectrum) != 0;
        if (selected == (mode == 0)) kept.push_back(entry);
    }
    return kept;
}

// Cuts the working list by the picked points; the caller replots.
void TMaxiForm::ApplyPoints(int mode) {
    FUndoButton->setEnabled(true);
    FWorkList = PointsResult(mode);
    // Only after the cut, because PointsResult reads the selection. Left in place, it could name
    // spectra that are no longer in the list.
    ClearPoints();
}

// "Select outliers": the points outside the band become the selection, in place of the frame,
// for "Crop selection" (Insert, Return) to keep or "Cut selection" (Delete) to drop.
void TMaxiForm::outliersButtonClick() {
    // Cleared before the factor is read, so an unreadable factor leaves nothing selected instead
    // of the previous outliers.
    FSelected.clear();
    const std::optional<double> k = BandFactor();
    if (k && !FWorkList.empty()) {
        std::vector<double> values;
        // Translates positions among the shown values back to the list. If entry 2 of five is not
        // shown, this holds 0, 1, 3, 4, and an outlier at position 2 is entry 3.
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < FWorkList.size(); ++i) {
            const auto value = ValueOf(FWorkList[i]);
            if (!value || !PlaceOf(i)) continue;
            values.push_back(*value);
            shown.push_back(i);
        }
        if (!values.empty()) {
            // Totals are not taken closer than their counting statistics, as the checks take them.
            const TBand band = ShowsTotals() ? CountsBand(values, *k) : MadBand(values, *k);
            for (std::size_t j : OutsideBand(values, band)) FSelected.insert(FWorkList[shown[j]].Spectrum);
        }
    }
    // setChecked does not run cropButtonClick, so the frame is hidden by hand.
    FCropButton->setChecked(false);
    FFrame->hide();
    ShowSelectionButtons(!FSelected.empty());
    PlotMaxima();
}

void TMaxiForm::rateButtonClick() {
    // Totals must be up before totalsButtonClick runs; finding them down, it would release the
    // rate button just pressed.
    if (FRateButton->isChecked()) FTotalsButton->setChecked(false);
    totalsButtonClick();
}

void TMaxiForm::againstChanged() {
    ClearPoints();
    PlotMaxima();
}

// Shared by the three toggles that change the vertical axis. A shown frame keeps its pixels while
// the scale moves beneath it, so the points inside can change; the replot ends by counting them
// again.
void TMaxiForm::totalsButtonClick() {
    if (FTotalsButton->isChecked()) FRateButton->setChecked(false);
    ClearPoints();
    // With the frame still shown the two buttons belong to it and must stay.
    if (FFrame->isHidden()) ShowSelectionButtons(false);
    PlotMaxima();
}

// Ok cuts the selection, as "Cut selection" does, and then closes. The outcome is worked out
// beforehand so that dropping everything can be refused while nothing has changed; an answer other
// than Yes leaves the window open with its selection. The cases must be tested in the same order
// as in cropSelectedButtonClick, or the question would concern another result.
void TMaxiForm::Button1Click() {
    const std::vector<TMaxiEntry> after = !FSelected.empty()       ? PointsResult(1)
                                          : FCropButton->isChecked() ? FrameResult(1)
                                                                     : FWorkList;
    // A list that was empty from the start has nothing to lose and is accepted without a question.
    if (after.empty() && !FSource.empty()) {
        const QString question = QString("Drop all %1 spectra?").arg(FSource.size());
        if (FPrompts.YesNo(this, "Corvalen", question, PromptIcon::Question) != PromptAnswer::Yes)
            return;
    }
    // As the sender is not the crop button, this takes the cutting mode; with no selection it does
    // nothing.
    cropSelectedButtonClick(FOkButton);
    accept();
}

void TMaxiForm::Chart1MouseDown(QPoint pos, Qt::MouseButton button,
                                Qt::KeyboardModifiers modifiers) {
    // The impossible place (-1, -1) marks presses that must not count as a click on a point.
    FPressAt = button == Qt::LeftButton && modifiers == Qt::NoModifier ? pos : QPoint(-1, -1);
    FDownX = pos.x();
    FDownY = pos.y();
    // Shift or the right button starts a new rectangle anywhere, also over a shown frame and
    // with "Select spectra" up (it goes down).
    const bool fresh = button == Qt::RightButton || (modifiers & Qt::ShiftModifier);
    // The toggles are set from code, which runs no click handler, so the buttons below are shown
    // here as well.
    if (fresh && !FCropButton->isChecked()) {
        FCropButton->setChecked(true);
        FUndoButton->setChecked(false);
        ShowSelectionButtons(true);
    }
    if (!FCropButton->isChecked()) return;
    // FDragState comes from the last hover over the chart. On or near a shown frame it names an
    // edge or the move; elsewhere the press starts a new frame of size zero that the next moves
    // stretch.
    if (fresh || FDragState == DragNone || FDragState == DragNew) {
        ClearPoints();
        FFrame->hide();
        FFrame->setGeometry(pos.x(), pos.y(), 0, 0);
        FDragState = DragNew;
        FFrame->show();
        UpdateStatus();
    } else {
        // Keeps where in the frame it was grabbed, so an edge does not jump to the pointer. With
        // the frame at 100 and 200 wide, a press at 105 gives a grab of 5; dragging to 125 puts
        // the left edge at 120 and the width at 200 + 100 - 120 = 180, so the right edge stays at
        // 300.
        FGrabX = pos.x() - FFrame->x();
        FGrabY = pos.y() - FFrame->y();
        FStartWidth = FFrame->width();
        FStartHeight = FFrame->height();
        FStartLeft = FFrame->x();
        FStartTop = FFrame->y();
    }
}

// Covers three situations in turn: stretching a new frame, hovering without a button, which only
// picks the state for the next press, and dragging an existing frame by that state. The geometry
// is set anew on each move, so the count in the status line follows the pointer.
void TMaxiForm::Chart1MouseMove(QPoint pos, Qt::MouseButtons buttons,
                                Qt::KeyboardModifiers modifiers) {
    const int x = pos.x();
    const int y = pos.y();
    int left = FFrame->x();
    int top = FFrame->y();
    int w = FFrame->width();
    int h = FFrame->height();

    // Dragging up or left works as well, because the smaller coordinate becomes the corner. From
    // an anchor at (100, 80) to a pointer at (60, 120) the frame is at (60, 80), 40 wide and 40
    // high.
    if ((FDragState == DragNone || FDragState == DragNew) &&
        (buttons & (Qt::LeftButton | Qt::RightButton))) {
        // Rubber band: always from the anchor to the pointer.
        left = x > FDownX ? FDownX : x;
        w = x > FDownX ? x - FDownX : FDownX - x;
        top = y > FDownY ? FDownY : y;
        h = y > FDownY ? y - FDownY : FDownY - y;
        FFrame->setGeometry(left, top, w, h);
        UpdateStatus();
        return;
    }

    if (buttons == Qt::NoButton && modifiers == Qt::NoModifier) {
        // Hover: 20 pixels on both sides of every edge; left and right win in the corners.
        const int dx = x - left;
        const int dy = y - top;
        std::uint8_t state = DragNone;
        // For a frame 100 wide, offsets from -20 to 19 take the left edge, 81 to 120 the right
        // one, and 20 to 80 leave the choice to the height. A hidden frame gives no handle, so the
        // next press starts a new one.
        if (!FFrame->isHidden() && dx >= -20 && dx <= w + 20 && dy >= -20 && dy <= h + 20) {
            if (dx < 20) state = DragLeft;
            else if (dx > w - 20) state = DragRight;
            else if (dy < 20) state = DragTop;
            else if (dy > h - 20) state = DragBottom;
            else state = DragMove;
        }
        // Kept for the press that follows; Chart1MouseDown does not test the edges itself.
        FDragState = state;
        ShowStateCursor(FChart->Plot(), state);
        return;
    }
    // Shift alone is the key of a new rectangle: moving to its corner drags nothing.
    if (buttons == Qt::NoButton && (modifiers & Qt::ShiftModifier)) return;

    switch (FDragState) {
    case DragTop:
        top = y - FGrabY;
        h = FStartHeight + FStartTop - top;  // the bottom edge stays
        break;
    // The bracket is the pointer's travel since the press. With the top at 50, a height of 100 and
    // a grab at 90, moving to 150 adds 150 - 90 - 50 = 10 and gives 110.
    case DragBottom: h = FStartHeight + (y - FGrabY - top); break;
    case DragLeft:
        left = x - FGrabX;
        w = FStartWidth + FStartLeft - left;  // the right edge stays
        break;
    case DragRight: w = FStartWidth + (x - FGrabX - left); break;
    case DragMove:
        left = x - FGrabX;
        top = y - FGrabY;
        break;
    default: return;
    }
    // An edge pulled past the opposite one would make the size negative; it stops at zero.
    FFrame->setGeometry(left, top, std::max(w, 0), std::max(h, 0));
    UpdateStatus();
}

// Ends the drag but leaves the frame on the chart; the next hover chooses the state again.
void TMaxiForm::Chart1MouseUp() { FDragState = DragNone; }

void TMaxiForm::cropButtonClick() {
    ClearPoints();
    // The click has already flipped the button, so this is its new state.
    if (FCropButton->isChecked()) {
        const QRect r = FChart->PlotRect();
        // The frame starts as the whole plot area, one pixel in from the left and top, to be
        // narrowed by its edges.
        FFrame->setGeometry(r.left() + 1, r.top() + 1, r.width() - 1, r.height() - 1);
        FCropSelectedButton->show();
        FCutSelectedButton->show();
    } else {
        FCropSelectedButton->hide();
        FCutSelectedButton->hide();
    }
    FFrame->setVisible(FCropButton->isChecked());
    UpdateStatus();
}

// Mode 0 keeps the entries inside the frame or on its boundary; mode 1 drops the entries
// strictly inside it. The frame's edges are turned into axis values by the chart's own
// pixel-to-value conversion; x is an entry's position in the working list, y its stored
// maximum. Nothing is replotted here.
std::vector<TMaxiEntry> TMaxiForm::FrameResult(int mode) const {
    const int left = FFrame->x();
    const int top = FFrame->y();
    const double xLeft = FChart->PixelToX(left);
    const double xRight = FChart->PixelToX(left + FFrame->width());
    // Pixels count downwards while values grow upwards, so the frame's top gives the larger value.
    // The comparisons below rely on that.
    const double yTop = FChart->PixelToY(top);
    const double yBottom = FChart->PixelToY(top + FFrame->height());

    std::vector<TMaxiEntry> kept;
    kept.reserve(FWorkList.size());
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        // A spectrum not shown (no start or live time) is in no frame and stays.
        const std::optional<double> place = PlaceOf(i);
        const std::optional<double> value = ValueOf(FWorkList[i]);
        if (!place || !value) {
            kept.push_back(FWorkList[i]);
            continue;
        }
        const double x = *place;
        const double y = *value;
        // The two modes treat the border alike, by keeping it. With a frame from 10 to 20 across,
        // a point at exactly 10 whose height lies inside is not outside for mode 0 and not
        // strictly inside for mode 1, so both keep it.
        const bool goes = mode == 0
                              ? (y > yTop || y < yBottom || x < xLeft || x > xRight)
                              : (yBottom < y && y < yTop && xLeft < x && x < xRight);
        if (!goes) kept.push_back(FWorkList[i]);
    }
    return kept;
}

// The counterpart of ApplyPoints for the frame. It must run before the replot, because the frame's
// pixels have meaning only on the axes it was drawn over.
void TMaxiForm::ApplySelection(int mode) {
    FUndoButton->setEnabled(true);
    FWorkList = FrameResult(mode);
}

// Puts the frame and its buttons away but leaves FSelected alone. The status comes last so that
// the hidden frame counts as no selection.
void TMaxiForm::HideSelection() {
    FCropButton->setChecked(false);
    FFrame->hide();
    FCropSelectedButton->hide();
    FCutSelectedButton->hide();
    UpdateStatus();
}

// Return does what Insert does. With points selected by "Select outliers" the keys act on them.
bool TMaxiForm::FormKeyDown(int key) {
    // The result tells the event filter whether the key was used. Insert and Return keep the
    // selection, Delete drops it and Escape gives it up; picked points are served before the
    // frame.
    const bool keep = key == Qt::Key_Insert || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!keep && key != Qt::Key_Delete && key != Qt::Key_Escape) return false;
    if (!FSelected.empty()) {
        if (key == Qt::Key_Escape) ClearPoints();
        else ApplyPoints(keep ? 0 : 1);
        HideSelection();
        PlotMaxima();
        return true;
    }
    // With nothing selected the key goes on, so Escape then closes the window as in other dialogs.
    if (FFrame->isHidden()) return false;
    if (keep) ApplySelection(0);
    if (key == Qt::Key_Delete) ApplySelection(1);
    HideSelection();
    // Escape leaves the list unchanged, so no new plot is needed.
    if (key != Qt::Key_Escape) PlotMaxima();
    return true;
}

bool TMaxiForm::eventFilter(QObject* watched, QEvent* event) {
    // Escape with the frame shown only hides the frame; it does not close the window.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning false hands the key to the field, while returning true swallows it. Escape is
        // not excepted and acts on the selection from here too.
        if (watched == FBandEdit) {
            // The band's field edits with Delete and Insert, and Return there applies nothing.
            if (key == Qt::Key_Delete || key == Qt::Key_Insert) return false;
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        // Stays false if the handler throws: the error is shown and the key then takes its normal
        // way.
        bool handled = false;
        Guarded(this, FPrompts, [&] { handled = FormKeyDown(key); });
        if (handled) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Serves "Crop selection", "Cut selection" and Ok; a sender other than the crop button means
// cutting. With neither picked points nor the frame toggle down it changes nothing.
void TMaxiForm::cropSelectedButtonClick(QObject* sender) {
    if (!FSelected.empty()) {
        ApplyPoints(sender == FCropSelectedButton ? 0 : 1);
        PlotMaxima();
        HideSelection();
        return;
    }
    if (!FCropButton->isChecked()) return;
    ApplySelection(sender == FCropSelectedButton ? 0 : 1);
    // The replot may still count the old frame in the status line; HideSelection refreshes it
    // afterwards.
    PlotMaxima();
    HideSelection();
}

// Goes back to the full source in one step, not to the previous cut: after 10, 6 and 4 spectra it
// shows 10 again.
void TMaxiForm::undoButtonClick() {
    // Must come before the points are cleared, since it asks whether there were some. With the
    // frame shown the buttons remain for it.
    if (!FSelected.empty() && FFrame->isHidden()) ShowSelectionButtons(false);
    ClearPoints();
    FUndoButton->setEnabled(false);
    LoadList(FSource);
    PlotMaxima();
}

void TMaxiForm::SpeedButton1Click() {
    const auto path = FPrompts.SaveFile(
        this, QString(), "Pictures (*.png *.jpg *.jpeg *.bmp *.pdf);;All files (*)");
    // No path means the user cancelled, which is not an error.
    if (!path) return;
    // The failure is thrown to the error guard, which shows its text; the two savers below show a
    // fixed message of their own.
    if (!FChart->SaveImage(*path))
        throw CorvalenError("Cannot create file \"" + PathBytes(*path) + "\"");
}

// Saves the working list as it stands, cuts included, whatever the toggles show. The bytes are
// built inside the try, so a failure in formatting is reported in the same way as one in writing.
void TMaxiForm::SpeedButton2Click() {
    const auto path = FPrompts.SaveFile(this, QString(), QString());
    if (!path) return;
    try {
        // Written whole or not at all: an earlier file of that name stays as it was.
        WriteFileAtomically(PathBytes(*path),
                            MaximaFileBytes(FWorkList, FNumerics));
    } catch (const std::exception&) {
        FPrompts.Message(this, "Corvalen", "Couldn't save data!", PromptIcon::Error);
    }
}

// Passes on just the spectra, in list order; the entries' display texts are not handed over.
std::string MaximaTableBytes(const std::vector<TMaxiEntry>& list) {
    std::vector<const TSpectrum*> spectra;
    for (const TMaxiEntry& entry : list) spectra.push_back(entry.Spectrum);
    return MaximaTableCsv(spectra);
}

void TMaxiForm::saveTableButtonClick() {
    const auto path = FPrompts.SaveFile(this, QString(), QString());
    if (!path) return;
    try {
        // The table is complete in memory before the writing starts, so an error while building it
        // touches no file.
        WriteFileAtomically(PathBytes(*path), MaximaTableBytes(FWorkList));
    } catch (const std::exception&) {
        FPrompts.Message(this, "Corvalen", "Couldn't save data!", PromptIcon::Error);
    }
}

}  // namespace corvalen::ui

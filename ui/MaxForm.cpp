#include "MaxForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <qcustomplot.h>

#include "ErrorGuard.h"
#include "EvBevel.h"
#include "PlotView.h"
#include "Prompts.h"
#include "TextBytes.h"
#include "core/CorvalenError.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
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
    for (const TMaxiEntry& entry : list) bytes += MaximaFileLine(*entry.Spectrum, numerics);
    return bytes;
}

TMaxiForm::TMaxiForm(std::vector<TMaxiEntry> source, TNumerics& numerics, Prompts& prompts,
                     QWidget* parent)
    : QDialog(parent), FSource(std::move(source)), FNumerics(numerics), FPrompts(prompts) {
    setObjectName("MaxiForm");
    setWindowTitle("Maxima");
    setFixedSize(649, 455);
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
    FCropButton = AddToolButton(bar, "cropButton", "Select spectra");
    FUndoButton = AddToolButton(bar, "undoButton", "Reset spectra");
    FCropButton->setCheckable(true);
    FUndoButton->setCheckable(true);
    FUndoButton->setEnabled(false);
    layout->addWidget(bar);

    FChart = new PlotView(PlotView::PointStyle::Circle, this);
    FChart->setObjectName("Chart1");
    FChart->Plot()->setObjectName("Chart1Plot");
    FChart->SetRangeMargin(0.05);  // the circles stay inside the axes
    layout->addWidget(FChart, 1);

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
        return [this, handler](auto&&... args) {
            Guarded(this, FPrompts, [&] { handler(args...); });
        };
    };
    connect(FSaveChartButton, &QToolButton::clicked, this, guarded([this](bool) { SpeedButton1Click(); }));
    connect(FSaveTextButton, &QToolButton::clicked, this, guarded([this](bool) { SpeedButton2Click(); }));
    // The two toggles form one group that may be all up: pressing one down releases the
    // other without running the other's handler.
    connect(FCropButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) FUndoButton->setChecked(false);
                cropButtonClick();
            }));
    connect(FUndoButton, &QToolButton::clicked, this, guarded([this](bool down) {
                if (down) FCropButton->setChecked(false);
                undoButtonClick();
            }));
    connect(FCropSelectedButton, &QPushButton::clicked, this,
            guarded([this](bool) { cropSelectedButtonClick(FCropSelectedButton); }));
    connect(FCutSelectedButton, &QPushButton::clicked, this,
            guarded([this](bool) { cropSelectedButtonClick(FCutSelectedButton); }));
    connect(FOkButton, &QPushButton::clicked, this, guarded([this](bool) {
                cropSelectedButtonClick(FOkButton);
                accept();
            }));
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(FChart, &PlotView::MousePressed, this,
            guarded([this](QPoint pos, Qt::MouseButton, Qt::MouseButtons, Qt::KeyboardModifiers) {
                Chart1MouseDown(pos);
            }));
    connect(FChart, &PlotView::MouseMoved, this,
            guarded([this](QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
                Chart1MouseMove(pos, buttons, mods);
            }));
    connect(FChart, &PlotView::MouseReleased, this,
            guarded([this](QPoint, Qt::MouseButton, Qt::MouseButtons, Qt::KeyboardModifiers) {
                Chart1MouseUp();
            }));

    LoadList(FSource);
    PlotMaxima();
    FDragState = DragNone;

    // The frame lies on the chart itself, so the clicks it leaves go on to the chart.
    FFrame = new TEvBevel(FChart->Plot());
    FFrame->setObjectName("FFrame");
    FFrame->hide();

    // The window sees every key before the focused control does.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void TMaxiForm::LoadList(const std::vector<TMaxiEntry>& list) { FWorkList = list; }

void TMaxiForm::PlotMaxima() {
    QVector<double> xs, ys;
    xs.reserve(static_cast<qsizetype>(FWorkList.size()));
    ys.reserve(static_cast<qsizetype>(FWorkList.size()));
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        xs.push_back(static_cast<double>(i));
        ys.push_back(FWorkList[i].Spectrum->FMaxPosition);
    }
    FChart->SetPoints(xs, ys);
}

void TMaxiForm::Chart1MouseDown(QPoint pos) {
    FDownX = pos.x();
    FDownY = pos.y();
    if (!FCropButton->isChecked()) return;
    if (FDragState == DragNone || FDragState == DragNew) {
        FFrame->hide();
        FFrame->setGeometry(pos.x(), pos.y(), 0, 0);
        FDragState = DragNew;
        FFrame->show();
    } else {
        FGrabX = pos.x() - FFrame->x();
        FGrabY = pos.y() - FFrame->y();
        FStartWidth = FFrame->width();
        FStartHeight = FFrame->height();
        FStartLeft = FFrame->x();
        FStartTop = FFrame->y();
    }
}

void TMaxiForm::Chart1MouseMove(QPoint pos, Qt::MouseButtons buttons,
                                Qt::KeyboardModifiers modifiers) {
    const int x = pos.x();
    const int y = pos.y();
    int left = FFrame->x();
    int top = FFrame->y();
    int w = FFrame->width();
    int h = FFrame->height();

    if ((FDragState == DragNone || FDragState == DragNew) && (buttons & Qt::LeftButton)) {
        // Rubber band: always from the anchor to the pointer.
        left = x > FDownX ? FDownX : x;
        w = x > FDownX ? x - FDownX : FDownX - x;
        top = y > FDownY ? FDownY : y;
        h = y > FDownY ? y - FDownY : FDownY - y;
        FFrame->setGeometry(left, top, w, h);
        return;
    }

    if (buttons == Qt::NoButton && modifiers == Qt::NoModifier) {
        // Hover: 20 pixels on both sides of every edge; left and right win in the corners.
        const int dx = x - left;
        const int dy = y - top;
        std::uint8_t state = DragNone;
        if (!FFrame->isHidden() && dx >= -20 && dx <= w + 20 && dy >= -20 && dy <= h + 20) {
            if (dx < 20) state = DragLeft;
            else if (dx > w - 20) state = DragRight;
            else if (dy < 20) state = DragTop;
            else if (dy > h - 20) state = DragBottom;
            else state = DragMove;
        }
        FDragState = state;
        ShowStateCursor(FChart->Plot(), state);
        return;
    }

    switch (FDragState) {
    case DragTop:
        top = y - FGrabY;
        h = FStartHeight + FStartTop - top;  // the bottom edge stays
        break;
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
    FFrame->setGeometry(left, top, std::max(w, 0), std::max(h, 0));
}

void TMaxiForm::Chart1MouseUp() { FDragState = DragNone; }

void TMaxiForm::cropButtonClick() {
    if (FCropButton->isChecked()) {
        const QRect r = FChart->PlotRect();
        FFrame->setGeometry(r.left() + 1, r.top() + 1, r.width() - 1, r.height() - 1);
        FCropSelectedButton->show();
        FCutSelectedButton->show();
    } else {
        FCropSelectedButton->hide();
        FCutSelectedButton->hide();
    }
    FFrame->setVisible(FCropButton->isChecked());
}

// Mode 0 keeps the entries inside the frame or on its boundary; mode 1 drops the entries
// strictly inside it. The frame's edges are turned into axis values by the chart's own
// pixel-to-value conversion; x is an entry's position in the working list, y its stored
// maximum. Nothing is replotted here.
void TMaxiForm::ApplySelection(int mode) {
    FUndoButton->setEnabled(true);
    const int left = FFrame->x();
    const int top = FFrame->y();
    const double xLeft = FChart->PixelToX(left);
    const double xRight = FChart->PixelToX(left + FFrame->width());
    const double yTop = FChart->PixelToY(top);
    const double yBottom = FChart->PixelToY(top + FFrame->height());

    std::vector<TMaxiEntry> kept;
    kept.reserve(FWorkList.size());
    for (std::size_t i = 0; i < FWorkList.size(); ++i) {
        const double x = static_cast<double>(i);
        const double y = FWorkList[i].Spectrum->FMaxPosition;
        const bool goes = mode == 0
                              ? (y > yTop || y < yBottom || x < xLeft || x > xRight)
                              : (yBottom < y && y < yTop && xLeft < x && x < xRight);
        if (!goes) kept.push_back(FWorkList[i]);
    }
    FWorkList = std::move(kept);
}

void TMaxiForm::HideSelection() {
    FCropButton->setChecked(false);
    FFrame->hide();
    FCropSelectedButton->hide();
    FCutSelectedButton->hide();
}

bool TMaxiForm::FormKeyDown(int key) {
    if (FFrame->isHidden()) return false;
    if (key != Qt::Key_Insert && key != Qt::Key_Delete && key != Qt::Key_Escape) return false;
    if (key == Qt::Key_Insert) ApplySelection(0);
    if (key == Qt::Key_Delete) ApplySelection(1);
    HideSelection();
    if (key != Qt::Key_Escape) PlotMaxima();
    return true;
}

bool TMaxiForm::eventFilter(QObject* watched, QEvent* event) {
    // Escape with the frame shown only hides the frame; it does not close the window.
    if (event->type() == QEvent::KeyPress) {
        bool handled = false;
        Guarded(this, FPrompts, [&] { handled = FormKeyDown(static_cast<QKeyEvent*>(event)->key()); });
        if (handled) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TMaxiForm::cropSelectedButtonClick(QObject* sender) {
    if (!FCropButton->isChecked()) return;
    ApplySelection(sender == FCropSelectedButton ? 0 : 1);
    PlotMaxima();
    HideSelection();
}

void TMaxiForm::undoButtonClick() {
    FUndoButton->setEnabled(false);
    LoadList(FSource);
    PlotMaxima();
}

void TMaxiForm::SpeedButton1Click() {
    const auto path = FPrompts.SaveFile(this, QString(), "Bitmaps (*.bmp);;All files (*)");
    if (!path) return;
    if (!FChart->SaveBmp(*path))
        throw CorvalenError("Cannot create file \"" + PathBytes(*path) + "\"");
}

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

}  // namespace corvalen::ui

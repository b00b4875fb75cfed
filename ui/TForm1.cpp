#include "ui/TForm1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QDate>
#include <QDir>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSettings>
#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <thread>

#include "core/CorvalenError.h"
#include "core/FileWorkers.h"
#include "core/Numbers.h"
#include "core/Processing.h"
#include "core/Rebin.h"
#include "core/TNumerics.h"
#include "output/Calibrations.h"
#include "output/OutputFile.h"
#include "output/SaveRun.h"
#include "output/Templates.h"
#include "record/Sha256.h"
#include "ui/PlotView.h"
#include "ui/Prompts.h"
#include "ui/SpectrumChart.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"
#include "ui/TextBytes.h"

namespace corvalen::ui {

namespace {

constexpr int ColumnWidth = 329;
constexpr int GroupLeft = 12;
constexpr int GroupWidth = 273;
constexpr int ConstantsOpenHeight = 398;  // with "Take the calibration and FWHM from each file"
constexpr int ConstantsClosedHeight = 38;
constexpr int GroupGap = 10;

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A one-line label that draws its text cut with "…" where the width ends; text() and the
// tool tip keep it whole.
class TElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A sunken panel whose caption is the field's label, with the field at its right end.
QFrame* CaptionPanel(QWidget* parent, const QString& caption, QWidget* field, int fieldWidth,
                     QWidget* after = nullptr) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(6, 1, 1, 1);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, panel);
    layout->addWidget(label);
    layout->addStretch(1);
    field->setParent(panel);
    field->setFixedWidth(fieldWidth);
    layout->addWidget(field);
    if (after) {
        after->setParent(panel);
        layout->addWidget(after);
    }
    label->setBuddy(field);
    return panel;
}

QVBoxLayout* GroupLayout(QGroupBox* box) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(5, 2, 5, 4);
    layout->setSpacing(2);
    return layout;
}

// A framed box of fixed height at the end of column that shows one text of the current
// spectrum; returns its label.
QLabel* CurrentTextBox(QGroupBox* parent, QVBoxLayout* column, const QString& caption,
                       const char* boxName, const char* labelName) {
    auto* box = Named(new QGroupBox(caption, parent), boxName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    auto* label = Named(new QLabel(box), labelName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumHeight(16);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    box->setFixedHeight(46);
    column->addWidget(box);
    return label;
}

QHBoxLayout* Row(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    column->addLayout(row);
    return row;
}

// The column's group positions are fixed, while fonts differ from desktop to desktop: a caption
// that does not fit its place is drawn a little smaller (not below 8 pixels).
void FitCaptions(QWidget* column) {
    // The column is not shown yet, so no resize event lays out the nested panels: lay out
    // every level here, parents before their children, so each caption has its real width.
    for (QWidget* child : column->findChildren<QWidget*>())
        if (child->layout()) child->layout()->activate();
    for (QWidget* child : column->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(child) && !qobject_cast<QAbstractButton*>(child)) continue;
        if (auto* label = qobject_cast<QLabel*>(child); label && label->wordWrap()) continue;
        QFont font = child->font();
        while (font.pixelSize() > 8 && child->sizeHint().width() > child->width()) {
            font.setPixelSize(font.pixelSize() - 1);
            child->setFont(font);
        }
    }
}

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap icon) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The message of an error caught as a pointer; nothing for none.
std::optional<std::string> ErrorText(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Unknown error");
    }
}


// A spin edit reads as the whole number its text holds; a text that holds none (an emptied
// field, which the tool bar's buttons do not put right since they take no focus) reads as the
// minimum of its range.
int SpinEditValue(const QSpinBox* edit) {
    return edit->hasAcceptableInput() ? edit->value() : edit->minimum();
}

std::u16string U16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

int ClampToInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

// A spin edit of even numbers: an odd one typed is taken down to the even number below when the
// edit is left.
class EvenSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Acceptable) return state;
        return valueFromText(text) % 2 == 0 ? state : QValidator::Intermediate;
    }
    void fixup(QString& text) const override {
        bool ok = false;
        const int value = locale().toInt(text, &ok);
        if (ok) text = textFromValue(std::clamp(value - value % 2, minimum(), maximum()));
    }
};

const QString FitWidthKey = QStringLiteral("fitWidth");

// The fit width kept from the last run; the default where none is kept or it is no even number
// in range.
int StoredFitWidth() {
    const auto store = OpenBinaryOptions();
    bool ok = false;
    const int value = store->value(FitWidthKey).toInt(&ok);
    return ok && value >= MinFitWidth && value <= MaxFitWidth && value % 2 == 0 ? value : FitWidth;
}

// The length question of saving, asked through the window's prompts.
class LengthQuestion : public TLengthQuestion {
public:
    LengthQuestion(QWidget* window, Prompts& prompts) : FWindow(window), FPrompts(prompts) {}
    TResizeAnswer AskResize(const std::string& text, std::size_t) override {
        switch (FPrompts.YesNoCancel(FWindow, QString::fromLatin1(msg::CorvalenCaption),
                                     ShowBytes(text), PromptIcon::Question)) {
            case PromptAnswer::Yes: return TResizeAnswer::Yes;
            case PromptAnswer::No: return TResizeAnswer::No;
            default: return TResizeAnswer::Cancel;
        }
    }

private:
    QWidget* FWindow;
    Prompts& FPrompts;
};

// The existing-file question, asked through the window's prompts.
class OverwriteQuestion : public TOverwriteQuestion {
public:
    OverwriteQuestion(QWidget* window, Prompts& prompts) : FWindow(window), FPrompts(prompts) {}
    OverwriteAnswer AskReplace(const std::string& path) override {
        switch (FPrompts.ConfirmReplace(FWindow, PathText(path))) {
            case PromptAnswer::Yes: return OverwriteAnswer::Yes;
            case PromptAnswer::No: return OverwriteAnswer::No;
            case PromptAnswer::NoToAll: return OverwriteAnswer::NoToAll;
            case PromptAnswer::YesToAll: return OverwriteAnswer::YesToAll;
            case PromptAnswer::Cancel: break;
        }
        return OverwriteAnswer::Cancel;
    }

private:
    QWidget* FWindow;
    Prompts& FPrompts;
};

}  // namespace

namespace {

// What the core reports on a worker thread, kept to be given in list order on the window's
// thread.
class TNoticeLog final : public TNotices {
public:
    void BinaryFileFailed(const std::string&) override { FFarVertex.push_back(false); }
    void FarVertex(const TSpectrum&) override { FFarVertex.push_back(true); }
    void Replay(TNotices& notices, const std::string& fileName, const TSpectrum& spectrum) const {
        for (const bool farVertex : FFarVertex) {
            if (farVertex)
                notices.FarVertex(spectrum);
            else
                notices.BinaryFileFailed(fileName);
        }
    }

private:
    std::vector<bool> FFarVertex;  // in the order given: "cc" or a failed binary file
};

// How far the workers may run ahead of the list when what they make for a spectrum is a second
// copy of its data until it is taken in (shift, trim): a few spectra each, or a sixteenth of
// the list where that is more, so that a worker the system holds back stalls the others seldom.
std::size_t WorkAhead(unsigned jobs, std::size_t count) {
    return std::max(4 * std::size_t{std::max(jobs, 1u)}, count / 16);
}

}  // namespace

// What the core reports while reading and shifting, shown in message boxes.
class TForm1::TWindowNotices : public TNotices {
public:
    explicit TWindowNotices(TForm1& window) : FWindow(window) {}
    void BinaryFileFailed(const std::string&) override {
        FWindow.FPrompts.Message(&FWindow, QString::fromLatin1(msg::CorvalenCaption),
                                 QString::fromLatin1(msg::BinaryFailed), PromptIcon::Error);
    }
    void FarVertex(const TSpectrum&) override {
        FWindow.FPrompts.Message(&FWindow, ApplicationTitle(), QString::fromLatin1(msg::FarVertex),
                                 PromptIcon::None);
    }

private:
    TForm1& FWindow;
};

TForm1::TForm1(Prompts& prompts, QString calibrationsPath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      FPrompts(prompts),
      FCalibrationsPath(std::move(calibrationsPath)),
      FNotices(std::make_unique<TWindowNotices>(*this)),
      FJobs(std::max(1u, std::thread::hardware_concurrency())) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Corvalen"));
    setMinimumSize(600, 500);
    SetStartingGeometry();

    auto* bar = Named(new QFrame(this), "ToolBar1");
    bar->setFixedHeight(37);
    bar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    BuildToolBar(bar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildLeftColumn());
    body->addWidget(BuildRightSide(), 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(body, 1);

    WireHandlers();
    InstallShortcuts();
    RestoreWindowState();
    setAcceptDrops(true);
    FormCreate();
}

TForm1::~TForm1() {
    Guard([this] { FormDestroy(); });
}

void TForm1::BuildToolBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    SpeedButton1 = ToolButton(bar, "SpeedButton1", QStringLiteral("Open spectra"),
                              QStyle::SP_DialogOpenButton);
    SpeedButton3 = ToolButton(bar, "SpeedButton3", QStringLiteral("Open binaries"),
                              QStyle::SP_DirOpenIcon);
    saveModifiedBtn = ToolButton(bar, "saveModifiedBtn", QStringLiteral("Save spectra"),
                                 QStyle::SP_DialogSaveButton);
    saveSumsBtn = ToolButton(bar, "saveSumsBtn", QStringLiteral("Save sums"),
                             QStyle::SP_DriveHDIcon);
    showMaxButton = ToolButton(bar, "showMaxButton", QStringLiteral("Show maxima"),
                               QStyle::SP_FileDialogContentsView);
    showMaxButton->setToolTip(QStringLiteral("Shows original positions of maximum for each spectrum"));
    SpeedButton5 = ToolButton(bar, "SpeedButton5", QStringLiteral("Help"),
                              QStyle::SP_DialogHelpButton);
    SpeedButton4 = ToolButton(bar, "SpeedButton4", QStringLiteral("Quit"),
                              QStyle::SP_DialogCloseButton);
    auto* separator = Named(new QFrame(bar), "Bevel1");
    separator->setFrameStyle(QFrame::VLine | QFrame::Sunken);

    row->addWidget(SpeedButton1);
    row->addWidget(SpeedButton3);
    row->addWidget(saveModifiedBtn);
    row->addWidget(saveSumsBtn);
    row->addSpacing(4);
    row->addWidget(separator);
    row->addSpacing(4);
    row->addWidget(showMaxButton);
    row->addStretch(1);
    row->addWidget(SpeedButton5);
    row->addWidget(SpeedButton4);
    FToolBar = bar;
    FToolBarWideWidth = row->sizeHint().width();
}

// A narrow window keeps the captions of the tool bar and drops its icons.
void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const Qt::ToolButtonStyle style =
        FToolBar->width() >= FToolBarWideWidth ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly;
    for (QToolButton* button : FToolBar->findChildren<QToolButton*>()) button->setToolButtonStyle(style);
    if (FColumn) FlowColumn();
    ShowChecks();
}

QWidget* TForm1::BuildLeftColumn() {
    auto* panel = Named(new QFrame(this), "LeftPanel");
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setFixedWidth(ColumnWidth);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);

    ScrollBox1 = Named(new QScrollArea(panel), "ScrollBox1");
    ScrollBox1->setFrameStyle(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->verticalScrollBar()->setTracking(true);
    ScrollBox1->setWidgetResizable(false);
    panelLayout->addWidget(ScrollBox1);

    FColumn = Named(new QWidget, "ColumnContent");
    FColumn->setFixedWidth(GroupLeft + GroupWidth + GroupLeft);
    // The column is laid out for a compact font, as its fixed group positions need; group
    // captions sit on the frame line.
    QFont compact = FColumn->font();
    compact.setPixelSize(11);
    FColumn->setFont(compact);
    FColumn->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 4px;"
        "  margin-top: 7px; padding-top: 5px; font-weight: normal; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        "  left: 7px; padding: 0px 3px; }"
        "#ShiftGB, #CutGB, #addingOptsGroup, #ConstantsGB, #NewFileGB { font-weight: bold; }"
        "QPushButton { padding: 2px 5px; }"));

    // "Shift"
    ShiftGB = Named(new QGroupBox(QStringLiteral("Shift"), FColumn), "ShiftGB");
    ShiftGB->setGeometry(GroupLeft, 8, GroupWidth, 77);
    {
        auto* column = GroupLayout(ShiftGB);
        Memo1 = Named(new QLabel(QStringLiteral("Shift maximum of each spectrum to one channel"), ShiftGB), "Memo1");
        Memo1->setAlignment(Qt::AlignCenter);
        column->addWidget(Memo1);
        auto* row = Row(column);
        ShiftTxt = Named(new QLineEdit(QStringLiteral("220")), "ShiftTxt");
        row->addWidget(CaptionPanel(ShiftGB, QStringLiteral("Channel index"), ShiftTxt, 56), 1);
        Button1 = Named(new QPushButton(QStringLiteral("Shift to channel"), ShiftGB), "Button1");
        row->addWidget(Button1);
        BuildShiftOptions(ShiftGB);
        row->addWidget(ShiftOptionsBtn);
        ShiftCB = Named(new QCheckBox(QStringLiteral("Shift all spectra"), ShiftGB), "ShiftCB");
        ShiftCB->setChecked(true);
        // The fit width shares the row of "Shift all spectra", at the height of its check box,
        // so that the group and everything in it keep their places.
        row = Row(column);
        row->addWidget(ShiftCB);
        row->addStretch(1);
        auto* fitWidthLabel = Named(new QLabel(QStringLiteral("Fit width"), ShiftGB), "FitWidthLbl");
        row->addWidget(fitWidthLabel);
        FitWidthSE = Named(new EvenSpinBox(ShiftGB), "FitWidthSE");
        FitWidthSE->setRange(MinFitWidth, MaxFitWidth);
        FitWidthSE->setSingleStep(2);
        FitWidthSE->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        FitWidthSE->setValue(FitWidth);
        FitWidthSE->setFixedWidth(54);
        FitWidthSE->setToolTip(QStringLiteral(
            "Width of the parabola fit of every maximum search and shift (60: 61 channels); "
            "about twice the peak's FWHM in channels suits coarse channels"));
        fitWidthLabel->setBuddy(FitWidthSE);
        row->addWidget(FitWidthSE);
    }

    // "Remove channels"
    CutGB = Named(new QGroupBox(QStringLiteral("Remove channels"), FColumn), "CutGB");
    CutGB->setGeometry(GroupLeft, 91, GroupWidth, 98);
    {
        auto* column = GroupLayout(CutGB);
        Memo2 = Named(new QLabel(QStringLiteral("Remove leading and trailing channels"), CutGB), "Memo2");
        Memo2->setAlignment(Qt::AlignCenter);
        column->addWidget(Memo2);
        auto* row = Row(column);
        CutFirstTxt = Named(new QLineEdit(QStringLiteral("0")), "CutFirstTxt");
        row->addWidget(CaptionPanel(CutGB, QStringLiteral("Leading channels"), CutFirstTxt, 56), 1);
        Button2 = Named(new QPushButton(QStringLiteral("Remove"), CutGB), "Button2");
        row->addWidget(Button2);
        row = Row(column);
        CutLastSE = Named(new QSpinBox, "CutLastSE");
        CutLastSE->setRange(0, 5000);
        CutLastSE->setValue(5000);
        row->addWidget(CaptionPanel(CutGB, QStringLiteral("Last channel"), CutLastSE, 72), 1);
        Button7 = Named(new QPushButton(QStringLiteral("Narrow to"), CutGB), "Button7");
        row->addWidget(Button7);
        Button2->setFixedWidth(Button7->sizeHint().width());
        CutCB = Named(new QCheckBox(QStringLiteral("Affect all spectra"), CutGB), "CutCB");
        CutCB->setChecked(true);
        column->addWidget(CutCB);
    }

    // "Adding options"
    addingOptsGroup = Named(new QGroupBox(QStringLiteral("Adding options"), FColumn), "addingOptsGroup");
    addingOptsGroup->setGeometry(GroupLeft, 195, GroupWidth, 122);
    {
        auto* column = GroupLayout(addingOptsGroup);
        auto* row = Row(column);
        sumGroupsCB = Named(new QCheckBox(QStringLiteral("Groups"), addingOptsGroup), "sumGroupsCB");
        row->addWidget(sumGroupsCB);
        groupsSizeSE = Named(new QSpinBox, "groupsSizeSE");
        groupsSizeSE->setRange(0, 200);
        groupsSizeSE->setValue(0);
        groupsSizePanel = Named(CaptionPanel(addingOptsGroup, QStringLiteral(" Size"), groupsSizeSE, 54), "groupsSizePanel");
        groupsSizePanel->setFixedWidth(140);
        row->addStretch(1);
        row->addWidget(groupsSizePanel);
        row = Row(column);
        autoReconCB = Named(new QCheckBox(QStringLiteral("Recognize names"), addingOptsGroup), "autoReconCB");
        row->addWidget(autoReconCB);
        rootLengthSE = Named(new QSpinBox, "rootLengthSE");
        rootLengthSE->setRange(1, 200);
        rootLengthSE->setValue(5);
        rootLengthPanel = Named(CaptionPanel(addingOptsGroup, QStringLiteral(" Root length"), rootLengthSE, 54), "rootLengthPanel");
        rootLengthPanel->setFixedWidth(140);
        row->addStretch(1);
        row->addWidget(rootLengthPanel);
        SumFileNameFormatTxt = Named(new QLineEdit(QString::fromLatin1(DefaultSumFileNameFormat)), "SumFileNameFormatTxt");
        column->addWidget(CaptionPanel(addingOptsGroup, QStringLiteral("File name format"), SumFileNameFormatTxt, 130));
        row = Row(column);
        Button8 = Named(new QPushButton(QStringLiteral("[R] root"), addingOptsGroup), "Button8");
        Button9 = Named(new QPushButton(QStringLiteral("[C] counter"), addingOptsGroup), "Button9");
        row->addWidget(Button8);
        row->addWidget(Button9);
        row->addStretch(1);
    }

    // "Constants and Title": laid out at its full height; the closed group shows only its
    // check box and clips the rest.
    ConstantsGB = Named(new QGroupBox(QStringLiteral("Constants and Title"), FColumn), "ConstantsGB");
    ConstantsGB->setGeometry(GroupLeft, 323, GroupWidth, ConstantsOpenHeight);
    {
        const int inner = GroupWidth - 12;
        IncludeConstantsCB = Named(new QCheckBox(QStringLiteral("Introduce spectrum title and other constants"), ConstantsGB), "IncludeConstantsCB");
        IncludeConstantsCB->setGeometry(6, 17, inner, 19);
        IncludeConstantsCB->setChecked(true);

        KeyValueGB = Named(new QGroupBox(QStringLiteral("Key value"), ConstantsGB), "KeyValueGB");
        KeyValueGB->setGeometry(6, 40, inner, 78);
        auto* keyColumn = GroupLayout(KeyValueGB);
        KeyInitTxt = Named(new QLineEdit(QStringLiteral("1")), "KeyInitTxt");
        keyColumn->addWidget(CaptionPanel(KeyValueGB, QStringLiteral("Initial value"), KeyInitTxt, 90));
        KeyStepTxt = Named(new QLineEdit(QStringLiteral("1")), "KeyStepTxt");
        keyColumn->addWidget(CaptionPanel(KeyValueGB, QStringLiteral("Step of increase"), KeyStepTxt, 90));

        TitleGB = Named(new QGroupBox(QStringLiteral("Title"), ConstantsGB), "TitleGB");
        TitleGB->setGeometry(6, 122, inner, 160);
        auto* titleColumn = GroupLayout(TitleGB);
        currentTitleLbl = CurrentTextBox(TitleGB, titleColumn, QStringLiteral("Current spectrum title"),
                                         "currentTitleGB", "currentTitleLbl");
        TitleFormatTxt = Named(new QLineEdit(QStringLiteral("[N] [KV]")), "TitleFormatTxt");
        titleColumn->addWidget(CaptionPanel(TitleGB, QStringLiteral("Title format"), TitleFormatTxt, 150));
        KeyValueButton = Named(new QPushButton(QStringLiteral("[KV] key value"), TitleGB), "KeyValueButton");
        NameButton = Named(new QPushButton(QStringLiteral("[N] file name"), TitleGB), "NameButton");
        TitleButton = Named(new QPushButton(QStringLiteral("[OT] old title"), TitleGB), "TitleButton");
        DateButton = Named(new QPushButton(QStringLiteral("[D] date"), TitleGB), "DateButton");
        TimeButton = Named(new QPushButton(QStringLiteral("[T] time"), TitleGB), "TimeButton");
        Button5 = Named(new QPushButton(QStringLiteral("[C] counter"), TitleGB), "Button5");
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        grid->addWidget(KeyValueButton, 0, 0);
        grid->addWidget(NameButton, 0, 1);
        grid->addWidget(TitleButton, 1, 0);
        grid->addWidget(DateButton, 1, 1);
        grid->addWidget(TimeButton, 2, 0);
        grid->addWidget(Button5, 2, 1);
        titleColumn->addLayout(grid);

        OtherConstantsGB = Named(new QGroupBox(QStringLiteral("Other constants"), ConstantsGB), "OtherConstantsGB");
        OtherConstantsGB->setGeometry(6, 286, inner, 104);
        auto* otherColumn = GroupLayout(OtherConstantsGB);
        FwhmTxt = Named(new QLineEdit, "FwhmTxt");
        otherColumn->addWidget(CaptionPanel(OtherConstantsGB, QStringLiteral("Approx. value of FWHM"), FwhmTxt, 64));
        calibrationCB = Named(new QComboBox, "calibrationCB");
        calibrationCB->setEditable(true);
        calibrationCB->setInsertPolicy(QComboBox::NoInsert);
        calibrationCB->setMaxVisibleItems(12);
        auto* unit = new QLabel(QStringLiteral("ns/channel"));
        otherColumn->addWidget(CaptionPanel(OtherConstantsGB, QStringLiteral("Calibration"), calibrationCB, 90, unit));
        constantsFromInputCB = Named(new QCheckBox(QStringLiteral("Take the calibration and FWHM from each file"),
                                                   OtherConstantsGB), "constantsFromInputCB");
        constantsFromInputCB->setToolTip(QStringLiteral(
            "Each file that states its calibration and FWHM (an LT file with three header lines) "
            "gets its own written; the others get the values above, and the checks name them"));
        otherColumn->addWidget(constantsFromInputCB);
    }

    // "New file names"
    NewFileGB = Named(new QGroupBox(QStringLiteral("New file names"), FColumn), "NewFileGB");
    NewFileGB->setGeometry(GroupLeft, 323 + ConstantsOpenHeight + GroupGap, GroupWidth, 136 + 50);
    {
        auto* column = GroupLayout(NewFileGB);
        currentFileNameLbl = CurrentTextBox(NewFileGB, column, QStringLiteral("Current spectrum file name"),
                                            "currentFileNameGB", "currentFileNameLbl");
        FileNameFormatTxt = Named(new QLineEdit(QStringLiteral("[N]_mod.txt")), "FileNameFormatTxt");
        column->addWidget(CaptionPanel(NewFileGB, QStringLiteral("File name format"), FileNameFormatTxt, 150));
        Button3 = Named(new QPushButton(QStringLiteral("[KV] key value"), NewFileGB), "Button3");
        Button4 = Named(new QPushButton(QStringLiteral("[N] old file name"), NewFileGB), "Button4");
        Button6 = Named(new QPushButton(QStringLiteral("[C] counter"), NewFileGB), "Button6");
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        grid->addWidget(Button3, 0, 0);
        grid->addWidget(Button4, 0, 1);
        grid->addWidget(Button6, 1, 0);
        // In the free cell beside "[C] counter", so that nothing moves.
        writeRecordCB = Named(new QCheckBox(QStringLiteral("Write a record"), NewFileGB), "writeRecordCB");
        writeRecordCB->setToolTip(QStringLiteral(
            "Each save also writes corvalen-record-YYYYMMDD-HHMMSS.json beside its files: the inputs "
            "with their SHA-256, every operation in order, the settings and each file written"));
        grid->addWidget(writeRecordCB, 1, 1);
        column->addLayout(grid);
        WriteAsCB = Named(new QComboBox, "WriteAsCB");
        for (const TWriteAs kind : WriteAsKinds)
            WriteAsCB->addItem(QString::fromLatin1(WriteAsName(kind)), static_cast<int>(kind));
        WriteAsCB->setToolTip(QStringLiteral(
            "The kind of file a save writes: LT 9x, PALSfit (up to 100 spectra a file), two-column "
            "text, CSV or MELT rows"));
        column->addWidget(CaptionPanel(NewFileGB, QStringLiteral("Write as"), WriteAsCB, 110));
        // Rebinning, in the last group so that the groups above keep their places.
        auto* row = Row(column);
        BinFactorSE = Named(new QSpinBox, "BinFactorSE");
        BinFactorSE->setRange(MinBinFactor, MaxBinFactor);
        BinFactorSE->setValue(1);
        BinFactorSE->setToolTip(QStringLiteral(
            "Rebin sums this many adjacent channels into one, from channel 1, in every spectrum "
            "(the current one when \"Affect all spectra\" is off); the calibration written is "
            "this many times the typed one"));
        row->addWidget(CaptionPanel(NewFileGB, QStringLiteral("Bin factor"), BinFactorSE, 60), 1);
        RebinBtn = Named(new QPushButton(QStringLiteral("Rebin"), NewFileGB), "RebinBtn");
        row->addWidget(RebinBtn);
    }

    for (QPushButton* button : {Button8, Button9, KeyValueButton, NameButton, TitleButton, DateButton,
                                TimeButton, Button5, Button3, Button4, Button6, RebinBtn}) {
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Fields and buttons of one height, and normal weight inside the bold groups.
    QFont normal = compact;
    normal.setBold(false);
    for (QWidget* child : FColumn->findChildren<QWidget*>()) {
        if (!qobject_cast<QGroupBox*>(child)) child->setFont(normal);
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractSpinBox*>(child) ||
            qobject_cast<QComboBox*>(child) || qobject_cast<QPushButton*>(child))
            child->setFixedHeight(21);
    }
    for (QFrame* frame : FColumn->findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::StyledPanel) frame->setFixedHeight(23);
    }

    // The fit width stands in the row of a check box, at its height.
    FitWidthSE->setFixedHeight(ShiftCB->sizeHint().height());


    // Captions are fitted with every control in place; the controls hidden at first go
    // afterwards.
    FitCaptions(FColumn);
    BuildKeyOrderBox();  // on the frame line of "Key value", with a place of its own
    autoReconCB->setVisible(false);
    groupsSizePanel->setVisible(false);
    LayOutColumn();
    ScrollBox1->setWidget(FColumn);
    return panel;
}

QWidget* TForm1::BuildRightSide() {
    auto* side = Named(new QWidget(this), "RightPanel");
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* top = Named(new QWidget(side), "RightTopPanel");
    top->setFixedHeight(249);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(4);

    auto* current = Named(new QGroupBox(QStringLiteral("Current spectrum"), top), "CurrentSpectrumGB");
    auto* currentLayout = new QVBoxLayout(current);
    currentLayout->setContentsMargins(6, 4, 6, 6);
    Spectra = Named(new QComboBox(current), "Spectra");
    Spectra->setEditable(false);
    Spectra->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Spectra->setMinimumContentsLength(10);
    Spectra->setMaxVisibleItems(20);
    currentLayout->addWidget(Spectra);
    // One line of what the file says, always there so the layout never moves when it fills.
    spectrumInfoLbl = Named(new TElidingLabel(current), "spectrumInfoLbl");
    spectrumInfoLbl->setTextFormat(Qt::PlainText);
    QFont small = spectrumInfoLbl->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    spectrumInfoLbl->setFont(small);
    spectrumInfoLbl->setFixedHeight(spectrumInfoLbl->fontMetrics().height());
    spectrumInfoLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    spectrumInfoLbl->setForegroundRole(QPalette::PlaceholderText);
    currentLayout->setSpacing(2);
    currentLayout->addWidget(spectrumInfoLbl);
    topLayout->addWidget(current);

    auto* preview = Named(new QGroupBox(QStringLiteral("Beginning of new file"), top), "PreviewGB");
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(6, 4, 6, 6);
    Memo3 = Named(new QPlainTextEdit(preview), "Memo3");
    Memo3->setReadOnly(true);
    Memo3->setFrameStyle(QFrame::NoFrame);
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo3->setBackgroundRole(QPalette::Base);
    previewLayout->addWidget(Memo3);
    topLayout->addWidget(preview, 1);
    // The list and preview above, the chart below, the line between them to be dragged.
    RightSplitter = Named(new QSplitter(Qt::Vertical, side), "RightSplitter");
    RightSplitter->setChildrenCollapsible(false);
    top->setMinimumHeight(120);
    top->setMaximumHeight(QWIDGETSIZE_MAX);
    RightSplitter->addWidget(top);
    auto* lower = Named(new QWidget(RightSplitter), "ChartPanel");
    RightSplitter->addWidget(lower);
    RightSplitter->setStretchFactor(0, 0);
    RightSplitter->setStretchFactor(1, 1);
    RightSplitter->setSizes({249, 400});
    layout->addWidget(RightSplitter, 1);
    side = lower;
    layout = new QVBoxLayout(lower);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    Chart1 = new PlotView(PlotView::PointStyle::Dot, side);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->SetLogValueAxis(true);
    Chart1->SetRangeMargin(0.03);
    Chart1->SetKeyLabel(QStringLiteral("Channel"));
    Chart1->SetValueLabel(QStringLiteral("Counts"));
    layout->addWidget(Chart1, 1);
    ChartBar = new TSpectrumChart(Chart1, side);
    layout->addWidget(ChartBar);

    ChecksBtn = Named(new QToolButton(side), "ChecksBtn");
    ChecksBtn->setAutoRaise(true);
    ChecksBtn->setCheckable(true);
    ChecksBtn->setFocusPolicy(Qt::NoFocus);
    ChecksBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ChecksBtn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ChecksBtn->setFixedHeight(22);
    layout->addWidget(ChecksBtn);
    ChecksList = Named(new QListWidget(side), "ChecksList");
    ChecksList->setWordWrap(true);
    ChecksList->setTextElideMode(Qt::ElideNone);
    ChecksList->setSelectionMode(QAbstractItemView::NoSelection);
    ChecksList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ChecksList->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    ChecksList->hide();
    saveStatusLbl = Named(new QLabel(side), "saveStatusLbl");
    saveStatusLbl->setTextFormat(Qt::RichText);
    saveStatusLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    saveStatusLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(saveStatusLbl, &QLabel::linkActivated, this, [this](const QString& link) { OpenSavedFolder(link); });
    saveStatusLbl->hide();
    layout->addWidget(saveStatusLbl);
    return RightSplitter->parentWidget();
}

void TForm1::LayOutColumn() { FlowColumn(); }

void TForm1::WireHandlers() {
    const auto click = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { Guard(handler); });
    };
    click(SpeedButton1, [this] { OpenSpectra(SpeedButton1); });
    click(SpeedButton3, [this] { OpenSpectra(SpeedButton3); });
    click(saveModifiedBtn, [this] { SaveSpectra(saveModifiedBtn); });
    click(saveSumsBtn, [this] { SaveSpectra(saveSumsBtn); });
    // "Write a record" is on unless it was switched off before.
    writeRecordCB->setChecked(OpenBinaryOptions()->value(QStringLiteral("writeRecord"), true).toBool());
    connect(writeRecordCB, &QCheckBox::toggled, this, [](bool on) {
        OpenBinaryOptions()->setValue(QStringLiteral("writeRecord"), on);
    });
    click(showMaxButton, [this] { ShowMaxima(); });
    click(SpeedButton5, [this] { SpeedButton5Click(); });
    click(SpeedButton4, [this] { SpeedButton4Click(); });
    click(Button1, [this] { ShiftButtonClick(); });
    click(Button2, [this] { CutButtonClick(Button2); });
    click(Button7, [this] { CutButtonClick(Button7); });
    click(RebinBtn, [this] { RebinButtonClick(); });
    // "Write as" is the one chosen last; the preview shows the chosen kind.
    {
        const auto kind = WriteAsNamed(TextBytes(OpenBinaryOptions()->value(QStringLiteral("writeAs")).toString()));
        WriteAsCB->setCurrentIndex(static_cast<int>(kind.value_or(TWriteAs::LT)));
    }
    connect(WriteAsCB, &QComboBox::activated, this, [this](int) {
        OpenBinaryOptions()->setValue(QStringLiteral("writeAs"), WriteAsCB->currentText());
        Guard([this] { RefreshControls(); });
    });
    click(sumGroupsCB, [this] { sumGroupsCBClick(sumGroupsCB); });
    click(autoReconCB, [this] { sumGroupsCBClick(autoReconCB); });
    click(IncludeConstantsCB, [this] { IncludeConstantsCBClick(); });
    // "Take the calibration and FWHM from each file" is kept between runs.
    constantsFromInputCB->setChecked(OpenBinaryOptions()->value(QStringLiteral("constantsFromInput"), false).toBool());
    click(constantsFromInputCB, [this] {
        OpenBinaryOptions()->setValue(QStringLiteral("constantsFromInput"), constantsFromInputCB->isChecked());
        UpdateChecks(false);
        RefreshControls();
    });
    for (QPushButton* button : {Button8, Button9, KeyValueButton, NameButton, TitleButton, DateButton,
                                TimeButton, Button5, Button3, Button4, Button6})
        click(button, [this, button] { FormatElementClick(button); });

    for (QLineEdit* edit : {KeyInitTxt, KeyStepTxt, TitleFormatTxt, FileNameFormatTxt})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { Guard([this, edit] { FormatChange(edit); }); });
    // A token button takes the focus from its template edit, and an edit that loses the focus
    // to a click drops its selection, leaving the caret at the selection's far end: put the
    // caret at the selection's start first, where the token then goes.
    for (QLineEdit* edit : {TitleFormatTxt, FileNameFormatTxt, SumFileNameFormatTxt})
        edit->installEventFilter(this);

    connect(FwhmTxt, &QLineEdit::textChanged, this, [this] { Guard([this] { RefreshControls(); }); });
    connect(calibrationCB, &QComboBox::editTextChanged, this,
            [this] { Guard([this] { RefreshControls(); }); });
    connect(Spectra, &QComboBox::activated, this, [this] { Guard([this] { RefreshControls(); }); });

    // A new fit width serves the maximum searches and shifts from now on; the spectra loaded
    // keep the maxima they were found with.
    connect(FitWidthSE, &QSpinBox::valueChanged, this, [this](int width) {
        Guard([this, width] {
            FNumerics->FFitWidth = width;
            FRecord.FitWidth(width);
            OpenBinaryOptions()->setValue(FitWidthKey, width);
            UpdateChecks(false);
            RefreshChart();
        });
    });
    connect(ChecksBtn, &QToolButton::toggled, this, [this](bool open) {
        ChecksList->setVisible(open);
        if (open) {
            PlaceChecksList();
            ChecksList->raise();
        }
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (edit && edit->hasSelectedText() && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::PopupFocusReason)
            edit->setCursorPosition(edit->selectionStart());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- start-up and shutdown ----

void TForm1::FormCreate() {
    FNumerics = std::make_unique<TNumerics>();
    const QSignalBlocker blocker(FitWidthSE);
    FitWidthSE->setValue(StoredFitWidth());
    FNumerics->FFitWidth = FitWidthSE->value();
    FRecord.FitWidth(FNumerics->FFitWidth);
    UpdateChecks(true);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FShown) return;
    FShown = true;
    Guard([this] { FormShow(); });
}

void TForm1::FormShow() {
    FwhmTxt->setText(QString::fromStdString(FormatGeneral5(0.3)));
    LoadCalibrations();
    IncludeConstantsCBClick();
}

void TForm1::closeEvent(QCloseEvent* event) {
    StoreWindowState();
    if (FHelp) FHelp->close();
    event->accept();
}

void TForm1::FormDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    SaveCalibrations();
    ClearSpectra();
}

// ---- keeping the window consistent ----

void TForm1::RefreshControls() {
    Memo3->clear();
    RefreshChart();
    currentTitleLbl->clear();
    currentFileNameLbl->clear();
    spectrumInfoLbl->clear();
    spectrumInfoLbl->setToolTip(QString());
    UpdateChecks(false);

    const int index = Spectra->currentIndex();
    if (FSpectra.empty() || index < 0 || std::size_t(index) >= FSpectra.size()) return;
    const TSpectrum& spectrum = *FSpectra[std::size_t(index)];

    spectrumInfoLbl->setText(SpectrumInfoLine(spectrum) + TimeZeroText(spectrum));
    spectrumInfoLbl->setToolTip(spectrumInfoLbl->text());

    std::vector<std::string> lines;
    const TOutputSettings preview = OutputSettings();
    BuildFileLines(spectrum, lines, true, preview.KeyIndex(std::size_t(index)), preview);
    ShowPreview(lines);

    // The label shows the stored title (its counter counts from 1, and after the review it keeps
    // the numbering of the longer list); its tool tip shows the title as the file will have it,
    // numbered by the spectrum's place in the list now, as the preview's first line does.
    currentTitleLbl->setText(ShowBytes(spectrum.FTitle));
    currentTitleLbl->setToolTip(IncludeConstantsCB->isChecked() && !lines.empty()
                                    ? QStringLiteral("Written as: ") + ShowBytes(lines.front())
                                    : QString());
    currentFileNameLbl->setText(ShowBytes(spectrum.FNewFileName));

    std::size_t shortest = std::numeric_limits<std::size_t>::max();
    for (const auto& s : FSpectra) shortest = std::min(shortest, s->FData.Length());
    const int last = int(std::min<std::size_t>(shortest, std::size_t(std::numeric_limits<int>::max())));
    CutLastSE->setMaximum(last);
    CutLastSE->setValue(last);
}

void TForm1::RefreshChart() {
    const int index = Spectra->currentIndex();
    if (index < 0 || std::size_t(index) >= FSpectra.size()) {
        ChartBar->Clear();
        return;
    }
    ChartBar->ShowSpectrum(*FSpectra[std::size_t(index)], *FNumerics, TypedCalibration());
    // With template alignment its time zero and uncertainty; none where the batch is refused.
    std::optional<std::pair<double, double>> timeZero;
    if (Alignment() == TAlignment::Template) {
        try {
            const TTimeZero& t = TemplateAlignment().FTimeZeros.at(std::size_t(index));
            timeZero = std::pair(t.FTimeZero, t.FTimeZeroSd);
        } catch (const std::exception&) {
        }
    }
    ChartBar->ShowTimeZero(timeZero);
}

std::optional<double> TForm1::TypedCalibration() const {
    try {
        const double value = StrToFloat(TextBytes(calibrationCB->currentText()));
        if (value > 0) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void TForm1::UpdateChecks(bool remeasure) {
    const std::vector<TSpectrum*> list = SpectraList();
    if (remeasure || !std::equal(list.begin(), list.end(), FCheckedSpectra.begin(), FCheckedSpectra.end())) {
        FCheckedSpectra.assign(list.begin(), list.end());
        // Measured on every core, each spectrum into its own place.
        FCheckFacts.assign(list.size(), TSpectrumFacts());
        WorkInOrder(list.size(), FJobs, FNumerics->FFitWidth, [&](std::size_t i, TNumerics&) {
            FCheckFacts[i] = MeasureSpectrum(*list[i]);
            return true;
        });
    }
    FFindings = CheckFacts(FCheckFacts, CheckSettings());
    for (TFinding& f : CheckReadBack(list, TSaveMode::Spectra, OutputSettings())) FFindings.push_back(std::move(f));
    if (auto moved = MovedKeyFinding()) FFindings.push_back(std::move(*moved));
    ChecksList->clear();
    for (const auto& f : FFindings) {
        auto* item = new QListWidgetItem(ShowBytes(f.FText), ChecksList);
        item->setToolTip(QString::fromLatin1(CheckName(f.FCheck)));
    }
    ShowChecks();
}

TCheckSettings TForm1::CheckSettings() const {
    TCheckSettings settings;
    settings.FFitWidth = FitWidthSE->value();
    settings.FIncludeConstants = IncludeConstantsCB->isChecked();
    settings.FCalibration = TextBytes(calibrationCB->currentText());
    settings.FFwhm = TextBytes(FwhmTxt->text());
    settings.FConstantsFromInput = constantsFromInputCB->isChecked();
    return settings;
}

// The "Checks" line: the number of findings and as much of the first as fits.
void TForm1::ShowChecks() {
    if (!ChecksBtn) return;
    QString text;
    if (FFindings.empty()) {
        text = FSpectra.empty() ? QStringLiteral("Checks") : QStringLiteral("Checks: nothing found");
        ChecksBtn->setIcon(QIcon());
    } else {
        text = QStringLiteral("Checks: %1 %2 \u2013 ")
                   .arg(FFindings.size())
                   .arg(FFindings.size() == 1 ? QStringLiteral("finding") : QStringLiteral("findings"));
        ChecksBtn->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        const int room = ChecksBtn->width() - ChecksBtn->iconSize().width() - 24 -
                         ChecksBtn->fontMetrics().horizontalAdvance(text);
        text += ChecksBtn->fontMetrics().elidedText(ShowBytes(FFindings.front().FText), Qt::ElideRight,
                                                    std::max(room, 0));
    }
    ChecksBtn->setText(text);
    ChecksBtn->setToolTip(FFindings.empty() ? QString() : QStringLiteral("Show the findings of the checks"));
    if (ChecksList->isVisible()) PlaceChecksList();
}

// The list covers the lower part of the chart, above the "Checks" line.
void TForm1::PlaceChecksList() {
    const QRect chart = Chart1->geometry();
    const int height = std::min(chart.height(), std::max(90, chart.height() * 2 / 5));
    ChecksList->setGeometry(chart.left(), chart.bottom() + 1 - height, chart.width(), height);
}

void TForm1::ShowPreview(const std::vector<std::string>& lines) {
    QStringList shown;
    int widest = 1;
    for (const auto& line : lines) {
        shown << ShowBytes(line);
        if (!line.empty() && line.front() == '\t') {
            std::size_t start = 1;
            while (start < line.size()) {
                std::size_t end = line.find('\t', start);
                if (end == std::string::npos) end = line.size();
                widest = std::max(widest, int(end - start));
                start = end + 1;
            }
        }
    }
    const QFontMetricsF metrics(Memo3->font());
    Memo3->setTabStopDistance(metrics.horizontalAdvance(QLatin1Char('0')) * (std::min(widest, 16) + 2));
    Memo3->setPlainText(shown.join(QLatin1Char('\n')));
}

void TForm1::IncludeConstantsCBClick() {
    if (IncludeConstantsCB->isChecked()) {
        ConstantsGB->resize(GroupWidth, ConstantsOpenHeight);
        FormatChange(TitleFormatTxt);
        FormatChange(FileNameFormatTxt);
    } else {
        ConstantsGB->resize(GroupWidth, ConstantsClosedHeight);
        if (!FSpectra.empty()) RefreshControls();
    }
    LayOutColumn();
}

void TForm1::sumGroupsCBClick(QObject* sender) {
    if (sender == sumGroupsCB) {
        groupsSizePanel->setVisible(sumGroupsCB->isChecked());
        autoReconCB->setVisible(sumGroupsCB->isChecked());
    }
    SumFileNameFormatTxt->setText(QString::fromLatin1(
        SumFileNameFormatFor(sumGroupsCB->isChecked(), autoReconCB->isChecked())));
}

// ---- the spectra list ----

std::vector<TSpectraEntry> TForm1::SpectraEntries() const {
    std::vector<TSpectraEntry> entries;
    entries.reserve(FSpectra.size());
    for (std::size_t i = 0; i < FSpectra.size(); ++i)
        entries.push_back({Spectra->itemText(int(i)), FSpectra[i].get()});
    return entries;
}

void TForm1::TakeSpectra(const std::vector<TSpectraEntry>& kept) {
    std::vector<std::unique_ptr<TSpectrum>> owned = std::move(FSpectra);
    FSpectra.clear();
    Spectra->clear();
    for (const auto& entry : kept) {
        auto found = std::find_if(owned.begin(), owned.end(),
                                  [&](const auto& s) { return s.get() == entry.Spectrum; });
        if (found == owned.end()) continue;  // not ours, or listed twice
        FSpectra.push_back(std::move(*found));
        owned.erase(found);
        Spectra->addItem(entry.Text);
    }
    owned.clear();  // the spectra left out are freed here
    ForgetFreedPlaces();
    Spectra->setCurrentIndex(FSpectra.empty() ? -1 : 0);
}

std::vector<TSpectrum*> TForm1::SpectraList() const {
    std::vector<TSpectrum*> list;
    list.reserve(FSpectra.size());
    for (const auto& s : FSpectra) list.push_back(s.get());
    return list;
}

TSpectrum& TForm1::CurrentSpectrum() const {
    const int index = Spectra->currentIndex();
    if (index < 0 || std::size_t(index) >= FSpectra.size())
        throw CorvalenError("No spectrum is selected");
    return *FSpectra[std::size_t(index)];
}

void TForm1::ClearSpectra() {
    Spectra->clear();
    FSpectra.clear();
    FOpenedAt.clear();
}

void TForm1::AppendSpectrum(std::unique_ptr<TSpectrum> spectrum) {
    const QString text = ShowBytes(spectrum->FName);
    FOpenedAt[spectrum.get()] = FSpectra.size();
    FSpectra.push_back(std::move(spectrum));
    Spectra->addItem(text);
    // Adding to an empty list selects its first entry; the open command selects it itself
    // once every file has been read.
    Spectra->setCurrentIndex(-1);
}

TOutputSettings TForm1::OutputSettings() const {
    TOutputSettings settings;
    settings.FIncludeConstants = IncludeConstantsCB->isChecked();
    settings.FTitleFormat = TextBytes(TitleFormatTxt->text());
    settings.FKeyInit = TextBytes(KeyInitTxt->text());
    settings.FKeyStep = TextBytes(KeyStepTxt->text());
    settings.FCalibration = TextBytes(calibrationCB->currentText());
    settings.FFwhm = TextBytes(FwhmTxt->text());
    settings.FConstantsFromInput = constantsFromInputCB->isChecked();
    settings.FFileNameFormat = TextBytes(FileNameFormatTxt->text());
    settings.FSumFileNameFormat = TextBytes(SumFileNameFormatTxt->text());
    settings.FSumGroups = sumGroupsCB->isChecked();
    settings.FGroupsSize = SpinEditValue(groupsSizeSE);
    settings.FAutoRecon = autoReconCB->isChecked();
    settings.FRootLength = SpinEditValue(rootLengthSE);
    settings.FWriteAs = static_cast<TWriteAs>(WriteAsCB->currentData().toInt());
    // FDateText and FTimeText stay empty: the date and time of the batch, from the C library.
    if (keysByOpenedCB && keysByOpenedCB->isChecked()) settings.FKeyIndices = OpenedPlaces();
    return settings;
}

// ---- commands ----

namespace {

// The folder of the files opened last, kept with the binary options in the per-user settings.
const QString LastFolderKey = QStringLiteral("lastFolder");

QString LastFolder() {
    const QString folder = OpenBinaryOptions()->value(LastFolderKey).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolderOf(const QStringList& files) {
    if (files.isEmpty()) return;
    OpenBinaryOptions()->setValue(LastFolderKey, QFileInfo(files.first()).absolutePath());
}

// Dropped local files, in the order given; empty when anything else is among them (a folder, a
// remote address, text).
QStringList DroppedFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || QFileInfo(path).isDir()) return {};
        files << path;
    }
    return files;
}

QString FormatDisplayName(TFormat format) {
    switch (format) {
        case TFormat::LT: return QStringLiteral("LT");
        case TFormat::Spe: return QStringLiteral("Spe");
        case TFormat::Chn: return QStringLiteral("Chn");
        case TFormat::Mca: return QStringLiteral("Mca");
        case TFormat::TwoColumn: return QStringLiteral("Two-column");
        case TFormat::Binary: return QStringLiteral("Binary");
    }
    return QString();
}

}  // namespace

QString SpectrumInfoLine(const TSpectrum& spectrum) {
    const TMeasurement& m = spectrum.FMeasurement;
    const std::size_t channels = ChannelCount(spectrum.FData);
    QStringList parts;
    parts << FormatDisplayName(m.FFormat);
    parts << QStringLiteral("%1 %2").arg(channels).arg(channels == 1 ? QStringLiteral("channel")
                                                                     : QStringLiteral("channels"));
    // QString::number is locale-free: "." always.
    QString maximum = QStringLiteral("maximum ") + QString::number(spectrum.FMaxPosition, 'f', 2);
    if (JudgeMaximum(spectrum.FMaxPosition, spectrum.FMaxSearch) != TMaximumFault::None)
        maximum += QStringLiteral(" (untrusted)");
    parts << maximum;
    if (m.FLiveTime) parts << QStringLiteral("live ") + QString::number(*m.FLiveTime, 'g', 12) + QStringLiteral(" s");
    if (m.FStart.size() >= 16)  // ISO 8601 date and time, shown to the minute
        parts << QString::fromStdString(m.FStart.substr(0, 10) + " " + m.FStart.substr(11, 5));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList TForm1::ChooseSpectrumFiles(const QString& caption) {
    const QString filters = caption == SpeedButton1->text() ? SpectrumFileFilters() : BinaryFileFilters();
    const QStringList files = FPrompts.OpenFiles(this, caption, filters, LastFolder());
    RememberFolderOf(files);
    return files;
}

void TForm1::OpenDroppedSpectra(const QStringList& files) {
    RememberFolderOf(files);
    FDroppedFiles = &files;
    try {
        OpenSpectra(SpeedButton1);
    } catch (...) {
        FDroppedFiles = nullptr;
        throw;
    }
    FDroppedFiles = nullptr;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!CommandRunning() && !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    // A drop while a command runs (in a dialog or the progress window of it) is refused.
    if (CommandRunning() || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Guard([this, &files] { OpenDroppedSpectra(files); });
}

void TForm1::OpenSpectra(QObject* sender) {
    const bool text = sender == SpeedButton1;
    auto* progress = new TForm2(this);
    bool suggestionDue = false;
    std::exception_ptr failure;
    try {
        const QString caption = text ? SpeedButton1->text() : SpeedButton3->text();
        const QStringList files = FDroppedFiles != nullptr ? *FDroppedFiles : ChooseSpectrumFiles(caption);
        if (!files.isEmpty()) {
            ClearSpectra();
            std::int32_t leading = 0;
            std::int32_t trailing = 0;
            if (!text) {
                TBinaryWizard wizard(this, FPrompts);
                FPrompts.RunDialog(wizard);
                leading = wizard.LeadingBytes();
                trailing = wizard.TrailingBytes();
            }
            progress->Start(int(files.size()));
            const TFileKind kind = text ? TFileKind::Text : TFileKind::Binary;
            // The files are read on every core, and taken into the list in their order here,
            // with their notices and the first error in that order, as one after the other.
            struct TRead {
                std::string FPath;
                std::unique_ptr<TSpectrum> FSpectrum;
                TNoticeLog FNotices;
                std::exception_ptr FError;
                std::optional<std::string> FSha256;  // of the bytes read, for the record
            };
            std::vector<TRead> reads(static_cast<std::size_t>(files.size()));
            for (std::size_t i = 0; i < reads.size(); ++i) reads[i].FPath = PathBytes(files[qsizetype(i)]);
            std::exception_ptr error;
            const TSpectrum none;
            const bool hash = writeRecordCB->isChecked();
            const auto opened = std::chrono::system_clock::now();
            // The spectra read ahead are kept anyway: the workers need not wait for the list.
            WorkAheadInOrder(
                reads.size(), FJobs, FNumerics->FFitWidth, reads.size(),
                [&](std::size_t i, TNumerics& numerics) {
                    TRead& r = reads[i];
                    try {
                        r.FSpectrum = std::make_unique<TSpectrum>(r.FPath, kind, leading, trailing,
                                                                  numerics, r.FNotices);
                    } catch (const std::exception& e) {  // named by its file (and line)
                        r.FError = std::make_exception_ptr(CorvalenError(OpenErrorMessage(e, NoteFileName(r.FPath))));
                    } catch (...) {
                        r.FError = std::current_exception();
                    }
                    if (hash) r.FSha256 = Sha256OfFile(r.FPath);
                },
                [&](std::size_t i) {
                    TRead& r = reads[i];
                    r.FNotices.Replay(*FNotices, r.FPath, r.FSpectrum ? *r.FSpectrum : none);
                    if (r.FError) {
                        error = r.FError;
                        return false;
                    }
                    AppendSpectrum(std::move(r.FSpectrum));
                    progress->Step(int(i + 1));
                    return true;
                },
                [&] { progress->Idle(); });
            std::vector<std::optional<std::string>> hashes;
            for (const TRead& r : reads) hashes.push_back(r.FSha256);
            reads.clear();
            RecordOpen(opened, files, {!text, leading, trailing}, hashes, ErrorText(error));
            if (error) std::rethrow_exception(error);
            if (!FSpectra.empty()) Spectra->setCurrentIndex(0);
            FormatChange(FileNameFormatTxt);
            if (IncludeConstantsCB->isChecked()) FormatChange(TitleFormatTxt);
            suggestionDue = !text && !FSpectra.empty();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    progress->Finish();
    progress->deleteLater();
    if (failure) {
        // The refresh still runs; the error that stopped the command is the one reported.
        try {
            RefreshControls();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    RefreshControls();
    if (suggestionDue) {
        const TChannelRange range = SuggestChannelRange(FSpectra.back()->FData);
        CutFirstTxt->setText(QString::number(range.FFirstChannel));
        CutLastSE->setValue(ClampToInt(range.FLastChannel));
    }
}

void TForm1::ShiftButtonClick() {
    auto* progress = new TForm2(this);
    const auto finish = [progress] {
        progress->Finish();
        progress->deleteLater();
    };
    try {
        progress->Start(int(FSpectra.size()));
        const std::int32_t channel = StrToInt(TextBytes(ShiftTxt->text()));
        CheckShiftTarget(channel);
        const auto shift = [&](TSpectrum& spectrum) {
            try {
                FRecord.Shifted(spectrum, channel,
                                ShiftToChannel(spectrum, channel, *FNumerics, *FNotices, ShiftHowFor(spectrum)));
            } catch (const std::exception& e) {
                FRecord.ShiftFailed(spectrum, channel, e.what());
                throw;
            }
        };
        TJson step{{"operation", "shift"},
                   {"target_channel", channel},
                   {"spectra", ShiftCB->isChecked() ? "all" : "current"}};
        // Named when other than the parabola and the first-order estimate.
        if (Alignment() != TAlignment::Parabola || ShiftMode() != TShiftMode::FirstOrder) {
            step["alignment"] = AlignmentName(Alignment());
            step["shift_mode"] = ShiftModeName(ShiftMode());
        }
        FRecord.Step(std::move(step));
        if (ShiftCB->isChecked()) {
            // Shifted on every core into new arrays; each spectrum takes its own in list
            // order here, with its notices, and the first refusal stops the list there.
            struct TShift {
                TVect FData;
                TNoticeLog FNotices;
                std::exception_ptr FError;
                TShiftResult FResult;
            };
            std::vector<TShift> shifts(FSpectra.size());
            std::vector<TShiftHow> hows;
            for (const auto& spectrum : FSpectra) hows.push_back(ShiftHowFor(*spectrum));
            std::exception_ptr error;
            WorkAheadInOrder(
                shifts.size(), FJobs, FNumerics->FFitWidth, WorkAhead(FJobs, shifts.size()),
                [&](std::size_t i, TNumerics& numerics) {
                    try {
                        shifts[i].FResult = ShiftedData(*FSpectra[i], channel, numerics,
                                                        shifts[i].FNotices, shifts[i].FData, hows[i]);
                    } catch (...) {
                        shifts[i].FError = std::current_exception();
                    }
                },
                [&](std::size_t i) {
                    TSpectrum& spectrum = *FSpectra[i];
                    shifts[i].FNotices.Replay(*FNotices, spectrum.FName, spectrum);
                    spectrum.FShifted = true;
                    if (shifts[i].FError) {
                        error = shifts[i].FError;
                        FRecord.ShiftFailed(spectrum, channel, *ErrorText(error));
                        return false;
                    }
                    spectrum.FData = std::move(shifts[i].FData);
                    FRecord.Shifted(spectrum, channel, shifts[i].FResult);
                    progress->Step(int(i + 1));
                    return true;
                },
                [&] { progress->Idle(); });
            shifts.clear();
            if (error) std::rethrow_exception(error);
        } else {
            shift(CurrentSpectrum());
        }
        UpdateChecks(true);
        RefreshControls();
    } catch (...) {
        finish();
        UpdateChecks(true);
        throw;
    }
    finish();
}

void TForm1::CutButtonClick(QObject* sender) {
    const bool remove = sender == Button2;
    const std::int32_t n = remove ? StrToInt(TextBytes(CutFirstTxt->text())) : SpinEditValue(CutLastSE);
    const std::uint8_t mode = remove ? 0 : 1;
    const auto cut = [&](TSpectrum& spectrum) {
        try {
            RemoveChannels(spectrum, n, mode, *FNumerics);
        } catch (const std::exception& e) {
            FRecord.ChannelsRemovalFailed(spectrum, mode, n, e.what());
            throw;
        }
        FRecord.ChannelsRemoved(spectrum, mode, n);
    };
    FRecord.Step(TJson{{"operation", "remove_channels"},
                       {"mode", mode},
                       {"count", n},
                       {"spectra", CutCB->isChecked() ? "all" : "current"}});
    try {
        if (CutCB->isChecked()) {
            // Trimmed on every core and applied in list order; the first error stops the list.
            std::vector<TTrimPlan> plans(FSpectra.size());
            std::exception_ptr error;
            WorkAheadInOrder(
                plans.size(), FJobs, FNumerics->FFitWidth, WorkAhead(FJobs, plans.size()),
                [&](std::size_t i, TNumerics& numerics) {
                    plans[i] = PlanRemoveChannels(*FSpectra[i], n, mode, numerics);
                },
                [&](std::size_t i) {
                    try {
                        ApplyTrim(*FSpectra[i], std::move(plans[i]));
                    } catch (...) {
                        error = std::current_exception();
                        FRecord.ChannelsRemovalFailed(*FSpectra[i], mode, n, *ErrorText(error));
                        return false;
                    }
                    FRecord.ChannelsRemoved(*FSpectra[i], mode, n);
                    return true;
                });
            plans.clear();
            if (error) std::rethrow_exception(error);
        } else {
            cut(CurrentSpectrum());
        }
    } catch (...) {
        UpdateChecks(true);
        throw;
    }
    UpdateChecks(true);
    RefreshControls();
}

void TForm1::RebinButtonClick() {
    const std::int32_t factor = SpinEditValue(BinFactorSE);
    if (factor == 1) return;
    FRecord.Step(TJson{{"operation", "rebin"},
                       {"factor", factor},
                       {"spectra", CutCB->isChecked() ? "all" : "current"}});
    std::vector<std::string> notices;
    const auto rebin = [&](TSpectrum& spectrum) {
        const TRebinResult result = RebinSpectrum(spectrum, factor, *FNumerics);
        FRecord.Rebinned(spectrum, result);
        if (const std::string notice = RebinNotice(result); !notice.empty())
            notices.push_back(spectrum.FName + ": " + notice);
    };
    try {
        if (CutCB->isChecked()) {
            for (TSpectrum* spectrum : SpectraList()) rebin(*spectrum);
        } else if (Spectra->currentIndex() >= 0) {
            rebin(CurrentSpectrum());
        }
    } catch (...) {
        UpdateChecks(true);
        RefreshControls();
        throw;
    }
    UpdateChecks(true);
    RefreshControls();
    // The channels left over at the end, which fill no bin, are said.
    if (!notices.empty()) {
        std::string text = notices.front();
        if (notices.size() > 1) text += "\r(and " + std::to_string(notices.size() - 1) + " more spectra)";
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(text),
                         PromptIcon::Information);
    }
}

void TForm1::SaveSpectra(QObject* sender) {
    const QString caption = QString::fromLatin1(msg::CorvalenCaption);
    const std::vector<TSpectrum*> list = SpectraList();
    std::vector<std::size_t> lengths;
    for (const TSpectrum* spectrum : list) lengths.push_back(spectrum->FData.Length());
    // The checks speak before the length question, which is still asked.
    UpdateChecks(true);
    const std::vector<TFinding> told = FFindings;
    LengthQuestion lengthQuestion(this, FPrompts);
    switch (CheckSpectraLengths(list, lengthQuestion)) {
        case TLengthCheck::NoSpectra:
            FPrompts.Message(this, caption, QString::fromLatin1(msg::NoSpectraToSave), PromptIcon::Warning);
            return;
        case TLengthCheck::Aborted:
            FPrompts.Message(this, caption, QString::fromLatin1(msg::SavingAborted), PromptIcon::Information);
            return;
        case TLengthCheck::Resized:
            FRecord.Step(TJson{{"operation", "resize"}, {"length", list.front()->FData.Length()}});
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i]->FData.Length() != lengths[i]) FRecord.Resized(*list[i]);
            RefreshControls();
            break;
        case TLengthCheck::Equal:
        case TLengthCheck::Kept:
            break;
    }
    const std::optional<QString> directory = FPrompts.ChooseDirectory(this, QDir::currentPath());
    if (!directory) return;
    SaveCalibrations();
    OverwriteQuestion overwrite(this, FPrompts);
    TSaveReport report;
    const bool sums = sender != saveModifiedBtn;
    const std::string folder = PathBytes(*directory);
    const TOutputSettings settings = OutputSettings();
    // Counts rounded to integers (palsfit, melt) are told once the files are written.
    const auto tellRounding = [&] {
        if (const std::string finding = RoundingFinding(report); !finding.empty())
            FPrompts.Message(this, caption, ShowBytes(finding), PromptIcon::Information);
    };
    if (!writeRecordCB->isChecked()) {
        try {
            SaveSpectraFiles(list, sums ? TSaveMode::Sums : TSaveMode::Spectra, folder, settings,
                             overwrite, report);
        } catch (...) {
            ShowSaveStatus(report, folder, {});
            throw;
        }
        ShowSaveStatus(report, folder, {});
        tellRounding();
        return;
    }
    FRecord.Step(TJson{{"operation", "save"},
                       {"mode", sums ? "sums" : "spectra"},
                       {"output_directory", JsonText(folder)}});
    std::vector<std::string> hashes;
    const TFileObserver observer = [&](const TFileEvent& e, std::string_view content) {
        hashes.push_back(e.FStatus == TFileStatus::Written ? Sha256Hex(content) : std::string());
    };
    std::exception_ptr failure;
    std::optional<TRecordError> error;
    try {
        SaveSpectraFiles(list, sums ? TSaveMode::Sums : TSaveMode::Spectra, folder, settings,
                         overwrite, report, observer);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        std::string file = folder;
        if (!report.FEvents.empty() && report.FEvents.back().FStatus == TFileStatus::Failed)
            file = report.FEvents.back().FPath;
        error = TRecordError{file, e.what()};
    }
    TJson recorded{{"output_directory", JsonText(folder)}};
    recorded.update(SaveSettingsRecord(settings, sums));
    recorded["overwrite"] = "ask";
    recorded.update(DateTimeFormatsRecord());
    recorded["fit_width"] = FitWidthSE->value();
    std::vector<std::string> inputPaths;
    for (const TSpectrum* spectrum : list) inputPaths.push_back(FRecord.InputPath(spectrum));
    TJson checks = TJson::array();
    for (const auto& f : told) checks.push_back(CheckRecord(f, "save", inputPaths));
    const auto now = std::chrono::system_clock::now();
    const std::string text = FRecord.SaveRecord(std::move(recorded), list, sums, report.FEvents,
                                                hashes, error, now, checks);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string recordPath;
    try {
        recordPath = WriteNewRecordFile(folder, local, text);
        ShowSaveStatus(report, folder, recordPath);
    } catch (const std::exception& e) {
        ShowSaveStatus(report, folder, {});
        // The save's own error comes first; the record's is told when the files are safe.
        if (!failure)
            throw CorvalenError("The record could not be written into \"" + folder + "\": " +
                                e.what());
    }
    if (failure) std::rethrow_exception(failure);
    tellRounding();
}

void TForm1::RecordOpen(std::chrono::system_clock::time_point time, const QStringList& files,
                        const TReadRecord& read,
                        const std::vector<std::optional<std::string>>& hashes,
                        const std::optional<std::string>& failure) {
    std::vector<std::string> paths;
    paths.reserve(std::size_t(files.size()));
    for (const QString& file : files) paths.push_back(PathBytes(file));
    std::vector<const TSpectrum*> loaded;
    for (const auto& spectrum : FSpectra) loaded.push_back(spectrum.get());
    FRecord.Opened(time, paths, read, loaded, hashes, failure);
}

void TForm1::SpeedButton5Click() {
    if (!FHelp) FHelp = new THelpWindow(this);
    FHelp->show();
    FHelp->raise();
    FHelp->activateWindow();
}

void TForm1::SpeedButton4Click() { close(); }

// ---- templates ----

void TForm1::FormatChange(QObject* sender) {
    const TFormatTarget target =
        sender == FileNameFormatTxt ? TFormatTarget::NewFileName : TFormatTarget::Title;
    corvalen::FormatChange(SpectraList(), target, OutputSettings());
    if (!FSpectra.empty()) RefreshControls();
}

void TForm1::FormatElementClick(QObject* sender) {
    const auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!button) return;
    QLineEdit* target = SumFileNameFormatTxt;
    if (button->parentWidget() == TitleGB) {
        target = TitleFormatTxt;
    } else if (button->parentWidget() == NewFileGB) {
        target = FileNameFormatTxt;
    }
    const std::u16string token = TokenOfCaption(U16(button->text()));
    const int start = target->hasSelectedText() ? target->selectionStart() : target->cursorPosition();
    const auto insertion = FormatElementInsert(U16(target->text()), std::size_t(std::max(start, 0)), token);
    target->setText(QString::fromStdU16String(insertion.FText));
    target->setCursorPosition(int(insertion.FCaret));
}

// ---- the calibration list ----

void TForm1::LoadCalibrations() {
    const TCalibrationLoad load = corvalen::LoadCalibrations(PathBytes(FCalibrationsPath));
    if (load.FMessage)
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(*load.FMessage),
                         PromptIcon::Error);
    {
        const QSignalBlocker blocker(calibrationCB);
        calibrationCB->clear();
        for (const auto& item : load.FItems) calibrationCB->addItem(ShowBytes(item));
        calibrationCB->setCurrentIndex(-1);
    }
    calibrationCB->setCurrentIndex(0);
}

void TForm1::SaveCalibrations() {
    std::vector<std::string> items;
    items.reserve(std::size_t(calibrationCB->count()));
    for (int i = 0; i < calibrationCB->count(); ++i) items.push_back(TextBytes(calibrationCB->itemText(i)));
    const auto failure = corvalen::SaveCalibrations(items, TextBytes(calibrationCB->currentText()),
                                                    PathBytes(FCalibrationsPath));
    {
        const QSignalBlocker blocker(calibrationCB);
        calibrationCB->clear();
        for (const auto& item : items) calibrationCB->addItem(ShowBytes(item));
        calibrationCB->setCurrentIndex(0);
    }
    if (failure)
        FPrompts.Message(this, QString::fromLatin1(msg::CorvalenCaption), ShowBytes(*failure),
                         PromptIcon::Error);
}

}  // namespace corvalen::ui

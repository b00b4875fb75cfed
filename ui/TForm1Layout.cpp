// The layout of the main window: the tool bar, the column of option groups and the right side
// with the spectra list, the preview and the chart, each control named as the commands find it.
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
#include "ui/TSpectrumChart.h"
#include "ui/Prompts.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"
#include "ui/TextBytes.h"
namespace corvalen::ui {

namespace {

// Builds the whole widget tree of the main window and keeps it fitted when the window is resized.
// BuildWindow puts the tool bar above a fixed-width option column and a right side that takes the
// remaining width; each builder stores its controls in members of the form and gives them object
// names. The groups of the column stand at fixed pixel positions, so BuildLeftColumn creates every
// control first, then sets fonts and heights, then shrinks captions that do not fit, and only then
// hides some controls and hands the column to its scroll area. Afterwards resizeEvent restyles the
// tool bar against a width measured while building, and flows the column again.
constexpr int ColumnWidth = 329;
// The column content is 12 + 273 + 12 = 297 pixels wide inside a panel of 329, which leaves room
// at the right for the frame and the vertical scroll bar.
constexpr int GroupLeft = 12;
constexpr int GroupWidth = 273;
// Follows from the fixed geometry inside the group: the last inner box starts at 286 and is 104
// high, so it ends at 390, and 8 pixels remain below it. A taller inner box needs this raised by
// the same amount.
constexpr int ConstantsOpenHeight = 398;  // with "Take the calibration and FWHM from each file"
// The check box of the group ends at 17 + 19 = 36 and the first inner box starts at 40, so a
// height of 38 shows the one and hides the other.
constexpr int ConstantsClosedHeight = 38;
constexpr int GroupGap = 10;

// Returns the pointer with its own type, so a control can be created, named and stored in one
// expression. The names matter beyond lookup: the style sheet of the column selects the bold
// groups by them.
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
    // Replaces the painting of QLabel completely, so a frame, a pixmap or rich text would not be
    // drawn, and markup would appear as typed. The colour comes from foregroundRole(), which is
    // why setForegroundRole on the label still works. The cut is computed at each paint from the
    // present width, so a resize needs no extra step.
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
    // The field, and after if given, may arrive without a parent: they are reparented to the
    // panel, which then owns them. The panel is a StyledPanel frame, and BuildLeftColumn later
    // finds the panels by that shape to give them one height.
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(6, 1, 1, 1);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, panel);
    layout->addWidget(label);
    // The stretch takes up all spare width, so fields of equal width line up at the right edge
    // however long their captions are.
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

// Constructing the layout with the box as its parent installs it there, so a box may be passed
// only once. The small margins are counted into the fixed heights of the groups.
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
    // The box height is fixed at 46 so that a long title or file name cannot push the controls
    // below it out of the fixed group height.
    auto* box = Named(new QGroupBox(caption, parent), boxName);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    auto* label = Named(new QLabel(box), labelName);
    // Word wrap also exempts this label from FitCaptions, which would otherwise shrink its font to
    // suit whatever text it holds at that moment.
    label->setWordWrap(true);
    // The text comes from spectra and file names, so characters such as < must appear as they are
    // and not be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumHeight(16);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    box->setFixedHeight(46);
    column->addWidget(box);
    return label;
}

// The token buttons of a template, two to a row in the order given, each with its caption and
// object name.
struct TTokenButton {
    // The address of the form's member pointer, not the button itself: TokenGrid creates the
    // button and writes it through this address, so the member is null or stale until the grid has
    // been built.
    QPushButton** FButton;
    const char* FCaption;
    const char* FName;
};
// The returned grid has no parent until the caller adds it to a layout; the buttons themselves
// belong to parent from the start.
QGridLayout* TokenGrid(QWidget* parent, std::initializer_list<TTokenButton> buttons) {
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    int i = 0;
    for (const TTokenButton& b : buttons) {
        *b.FButton = Named(new QPushButton(QString::fromUtf8(b.FCaption), parent), b.FName);
        // Fills row by row: index 0 goes to (0,0), 1 to (0,1), 2 to (1,0). With three buttons the
        // cell (1,1) stays free, and the "New file names" group puts its record check box there.
        grid->addWidget(*b.FButton, i / 2, i % 2);
        ++i;
    }
    return grid;
}

// The column takes ownership of the new row. Rows appear in the order of these calls, so
// everything added to the column between two calls lands between the two rows.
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
    // A second pass, because widths are final only after every level has been laid out. The loop
    // relies on fonts set in pixels: a font set in points reports a pixel size of -1 and is left
    // alone. From 11 pixels it takes at most three steps, to 10, 9 and 8, and a caption still too
    // wide at 8 stays cut.
    for (QWidget* child : column->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(child) && !qobject_cast<QAbstractButton*>(child)) continue;
        // A wrapping label can use more lines, so the width of its size hint says nothing about
        // whether its text fits.
        if (auto* label = qobject_cast<QLabel*>(child); label && label->wordWrap()) continue;
        QFont font = child->font();
        // The size hint is asked again after each setFont, so the loop stops at the largest size
        // that fits.
        while (font.pixelSize() > 8 && child->sizeHint().width() > child->width()) {
            font.setPixelSize(font.pixelSize() - 1);
            child->setFont(font);
        }
    }
}

// Declared ahead because IconButton calls it before its definition.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap icon);

// A tool button that shows its icon only; its caption is its text, its name and keys its tip.
QToolButton* IconButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& tip, QStyle::StandardPixmap icon) {
    QToolButton* button = ToolButton(parent, name, caption, icon);
    // This style is also the mark by which resizeEvent recognises the buttons it must leave alone;
    // with another style they would gain captions in a narrow or a wide window.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(tip);
    return button;
}

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap icon) {
    // Every button starts with its text beside its icon. BuildToolBar depends on this when it
    // measures the width that the full tool bar needs.
    auto* button = Named(new QToolButton(parent), name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click does not take the keyboard focus, so the field being edited keeps it and is not left
    // by using the tool bar.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A spin edit of even numbers: an odd one typed is taken down to the even number below when the
// edit is left.
class EvenSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // An odd number inside the range is reported as Intermediate, not Invalid, so typing can go
    // on: 61 may stand in the edit while it is being typed, but is not accepted as a value. The
    // base class judges first, so text that is out of range or not a number keeps its own state.
    // Only typed text passes through here; setValue does not, so code that sets a width must pass
    // an even number.
    QValidator::State validate(QString& text, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(text, pos);
        if (state != QValidator::Acceptable) return state;
        return valueFromText(text) % 2 == 0 ? state : QValidator::Intermediate;
    }
    // Called by Qt when the edit is left with text that validate did not accept. With 61 typed, 61
    // % 2 is 1 and the text becomes 60; an even number outside the range goes to the nearer bound.
    // The bounds must be even themselves, or the clamped result would be refused again. Text that
    // is no number stays unchanged. The whole text is read as a number, so the edit must have no
    // prefix or suffix.
    void fixup(QString& text) const override {
        bool ok = false;
        const int value = locale().toInt(text, &ok);
        if (ok) text = textFromValue(std::clamp(value - value % 2, minimum(), maximum()));
    }
};

}  // namespace

// Has to run before the window receives its first resize event, because resizeEvent uses the tool
// bar without checking that it exists. Qt holds back the resize event of a hidden widget until it
// is shown, so setting the starting geometry before the bar is built is no problem.
void TForm1::BuildWindow() {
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
    // The stretch of 1 gives all extra width to this side; the left column has a fixed width.
    body->addWidget(BuildRightSide(), 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // Adding body here gives it to the window layout, which reparents the widgets as needed. Only
    // the body stretches, as the bar has a fixed height.
    layout->addLayout(body, 1);
}

// The buttons are created first and placed in a second step, so the order on the bar is that of
// the addWidget calls and not of the creation.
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
    // Undo and redo: icons only, their names and keys in the tool tips, so that the tool bar
    // keeps its captions and icons at the window's first size.
    undoBtn = IconButton(bar, "undoBtn", QStringLiteral("Undo"), QStringLiteral("Undo (Ctrl+Z)"),
                         QStyle::SP_ArrowBack);
    redoBtn = IconButton(bar, "redoBtn", QStringLiteral("Redo"),
                         QStringLiteral("Redo (Ctrl+Shift+Z)"), QStyle::SP_ArrowForward);

    row->addWidget(SpeedButton1);
    row->addWidget(SpeedButton3);
    row->addWidget(saveModifiedBtn);
    row->addWidget(saveSumsBtn);
    row->addSpacing(4);
    row->addWidget(separator);
    row->addSpacing(4);
    row->addWidget(showMaxButton);
    row->addWidget(undoBtn);
    row->addWidget(redoBtn);
    // Pushes Help and Quit to the right end of the bar.
    row->addStretch(1);
    row->addWidget(SpeedButton5);
    row->addWidget(SpeedButton4);
    FToolBar = bar;
    // Must stay after the last addWidget and before anything changes the button styles: it is the
    // width needed with captions and icons together, the threshold for resizeEvent. Buttons added
    // later would not be counted.
    FToolBarWideWidth = row->sizeHint().width();
}

// A narrow window keeps the captions of the tool bar and drops its icons.
void TForm1::resizeEvent(QResizeEvent* event) {
    // Qt lets the window's layout react to the event before this handler runs, so the tool bar
    // already has its new width below. That width is compared with the one measured at build time
    // and not with the present size hint, which shrinks as soon as the icons go and would make the
    // style flip back.
    QWidget::resizeEvent(event);
    const Qt::ToolButtonStyle style =
        FToolBar->width() >= FToolBarWideWidth ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly;
    // Switches only between "text beside icon" and "text only"; the icon-only buttons for undo and
    // redo are passed over, since they would otherwise show captions.
    for (QToolButton* button : FToolBar->findChildren<QToolButton*>())
        if (button->toolButtonStyle() != Qt::ToolButtonIconOnly) button->setToolButtonStyle(style);
    // The column is flowed after every resize of the window, the same step LayOutColumn takes
    // while building.
    if (FColumn) FlowColumn();
    ShowChecks();
}

// The order of the steps is the main rule here: create all controls, set fonts and heights, fit
// the captions, build the key order box, hide, lay out, and give the column to the scroll area
// last. A control added after the font and height loops gets neither from them.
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
    // The groups have absolute positions and the column sets its own size, so the scroll area must
    // not stretch or squeeze the column to its viewport.
    ScrollBox1->setWidgetResizable(false);
    panelLayout->addWidget(ScrollBox1);

    // Created without a parent; ScrollBox1 becomes its owner at the end through setWidget.
    FColumn = Named(new QWidget, "ColumnContent");
    FColumn->setFixedWidth(GroupLeft + GroupWidth + GroupLeft);
    // The column is laid out for a compact font, as its fixed group positions need; group
    // captions sit on the frame line.
    QFont compact = FColumn->font();
    // A size in pixels keeps the text in step with the pixel geometry of the groups, and
    // FitCaptions can shrink only fonts that have a pixel size.
    compact.setPixelSize(11);
    FColumn->setFont(compact);
    // The rule for QGroupBox makes every group caption normal, and the rule by object name
    // overrides it for the outer groups, so nested ones such as "Key value" stay normal. Renaming
    // one of these groups loses its bold caption. The top margin of 7 pixels is the space in which
    // the caption sits across the frame line.
    FColumn->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 4px;"
        "  margin-top: 7px; padding-top: 5px; font-weight: normal; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        "  left: 7px; padding: 0px 3px; }"
        "#ShiftGB, #CutGB, #addingOptsGroup, #ConstantsGB, #NewFileGB { font-weight: bold; }"
        "QPushButton { padding: 2px 5px; }"));

    // "Shift"
    ShiftGB = Named(new QGroupBox(QStringLiteral("Shift"), FColumn), "ShiftGB");
    // The tops follow from the heights above them with a gap of 6: 8 + 77 + 6 = 91 for "Remove
    // channels", 91 + 98 + 6 = 195 for "Adding options", 195 + 122 + 6 = 323 for "Constants and
    // Title". A change of one height moves all the later tops.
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
        // Comes before the next line because ShiftOptionsBtn has to exist when it is added to the
        // row.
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
        // The range is set before the value, as a spin box clamps each value to the range it has
        // at that moment.
        FitWidthSE->setRange(MinFitWidth, MaxFitWidth);
        // The arrows move by 2, so from an even value they never reach an odd one; typed text is
        // handled by EvenSpinBox.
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
        // Must precede setValue: a new spin box ends at 99, and 5000 would be cut to that. The
        // starting value is the top of the range.
        CutLastSE->setRange(0, 5000);
        CutLastSE->setValue(5000);
        row->addWidget(CaptionPanel(CutGB, QStringLiteral("Last channel"), CutLastSE, 72), 1);
        Button7 = Named(new QPushButton(QStringLiteral("Narrow to"), CutGB), "Button7");
        row->addWidget(Button7);
        // Gives "Remove" the width of the wider-captioned "Narrow to", so the caption panels in
        // the two rows end at the same place.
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
        // The same width as the root length panel below, so the two stand in line at the right
        // edge of the group.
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
    // This group has no layout: its children are placed by setGeometry. That is why shrinking it
    // to the closed height clips them, where a layout would try to squeeze them together.
    ConstantsGB->setGeometry(GroupLeft, 323, GroupWidth, ConstantsOpenHeight);
    {
        // Leaves 6 pixels on either side: 273 - 12 = 261. The boxes inside follow with a gap of 4,
        // so 40 + 78 + 4 = 122 for "Title" and 122 + 160 + 4 = 286 for "Other constants".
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
        // Six buttons fill three rows of two. Each entry passes the address of a member, so the
        // pointers used further down are set only once this call has returned.
        titleColumn->addLayout(TokenGrid(TitleGB, {{&KeyValueButton, "[KV] key value", "KeyValueButton"},
                                                   {&NameButton, "[N] file name", "NameButton"},
                                                   {&TitleButton, "[OT] old title", "TitleButton"},
                                                   {&DateButton, "[D] date", "DateButton"},
                                                   {&TimeButton, "[T] time", "TimeButton"},
                                                   {&Button5, "[C] counter", "Button5"}}));

        OtherConstantsGB = Named(new QGroupBox(QStringLiteral("Other constants"), ConstantsGB), "OtherConstantsGB");
        OtherConstantsGB->setGeometry(6, 286, inner, 104);
        auto* otherColumn = GroupLayout(OtherConstantsGB);
        FwhmTxt = Named(new QLineEdit, "FwhmTxt");
        otherColumn->addWidget(CaptionPanel(OtherConstantsGB, QStringLiteral("Approx. value of FWHM"), FwhmTxt, 64));
        calibrationCB = Named(new QComboBox, "calibrationCB");
        calibrationCB->setEditable(true);
        // A value typed by hand stays in the edit field and is not added to the list when Enter is
        // pressed.
        calibrationCB->setInsertPolicy(QComboBox::NoInsert);
        calibrationCB->setMaxVisibleItems(12);
        // Has no parent yet; CaptionPanel adopts it and places it after the field.
        auto* unit = new QLabel(QStringLiteral("ns/channel"));
        otherColumn->addWidget(CaptionPanel(OtherConstantsGB, QStringLiteral("Calibration"), calibrationCB, 90, unit));
        constantsFromInputCB = Named(new QCheckBox(QStringLiteral("Take the calibration and FWHM from each file"),
                                                   OtherConstantsGB), "constantsFromInputCB");
        constantsFromInputCB->setToolTip(QStringLiteral(
            "Each file that states its calibration and FWHM (an LT file with three header lines) "
            "gets its own written, as does the calibration of a file that states its channel width; "
            "the others get the values above, and the checks name them"));
        otherColumn->addWidget(constantsFromInputCB);
    }

    // "New file names"
    NewFileGB = Named(new QGroupBox(QStringLiteral("New file names"), FColumn), "NewFileGB");
    // The top is 323 + 398 + 10 = 731, the place below the open constants group, and the height of
    // 186 has to hold everything down to the bin factor row.
    NewFileGB->setGeometry(GroupLeft, 323 + ConstantsOpenHeight + GroupGap, GroupWidth, 136 + 50);
    {
        auto* column = GroupLayout(NewFileGB);
        currentFileNameLbl = CurrentTextBox(NewFileGB, column, QStringLiteral("Current spectrum file name"),
                                            "currentFileNameGB", "currentFileNameLbl");
        FileNameFormatTxt = Named(new QLineEdit(QStringLiteral("[N]_mod.txt")), "FileNameFormatTxt");
        column->addWidget(CaptionPanel(NewFileGB, QStringLiteral("File name format"), FileNameFormatTxt, 150));
        QGridLayout* grid = TokenGrid(NewFileGB, {{&Button3, "[KV] key value", "Button3"},
                                                  {&Button4, "[N] old file name", "Button4"},
                                                  {&Button6, "[C] counter", "Button6"}});
        // In the free cell beside "[C] counter", so that nothing moves.
        writeRecordCB = Named(new QCheckBox(QStringLiteral("Write a record"), NewFileGB), "writeRecordCB");
        writeRecordCB->setToolTip(QStringLiteral(
            "Each save also writes corvalen-record-YYYYMMDD-HHMMSS.json beside its files: the inputs "
            "with their SHA-256, every operation in order, the settings and each file written"));
        grid->addWidget(writeRecordCB, 1, 1);
        column->addLayout(grid);
        WriteAsCB = Named(new QComboBox, "WriteAsCB");
        // Each entry carries its kind as item data, so the chosen kind can be read from the data
        // without relying on the order or the wording of the list.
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
        // The panel has a stretch of 1 and takes the width that the button leaves over.
        row->addWidget(CaptionPanel(NewFileGB, QStringLiteral("Bin factor"), BinFactorSE, 60), 1);
        RebinBtn = Named(new QPushButton(QStringLiteral("Rebin"), NewFileGB), "RebinBtn");
        row->addWidget(RebinBtn);
    }

    // The Preferred policy lets a button become narrower than its size hint. The default policy of
    // a push button does not, so a long caption would widen its column; this way the button is
    // squeezed to its cell and FitCaptions then shrinks its font. All pointers in the list must be
    // set by now.
    for (QPushButton* button : {Button8, Button9, KeyValueButton, NameButton, TitleButton, DateButton,
                                TimeButton, Button5, Button3, Button4, Button6, RebinBtn}) {
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Fields and buttons of one height, and normal weight inside the bold groups.
    QFont normal = compact;
    // The children of the bold groups would take over the bold weight, so each gets the normal
    // font explicitly. Group boxes are left out to keep their captions. This must come before
    // FitCaptions, since setting the font afterwards would undo every reduction.
    normal.setBold(false);
    for (QWidget* child : FColumn->findChildren<QWidget*>()) {
        if (!qobject_cast<QGroupBox*>(child)) child->setFont(normal);
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QAbstractSpinBox*>(child) ||
            qobject_cast<QComboBox*>(child) || qobject_cast<QPushButton*>(child))
            child->setFixedHeight(21);
    }
    // The shape test picks out the caption panels and passes over the plain labels, which are
    // QFrames too but have no frame. At 23 the panels are two pixels higher than the fields in
    // them.
    for (QFrame* frame : FColumn->findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::StyledPanel) frame->setFixedHeight(23);
    }

    // The fit width stands in the row of a check box, at its height.
    FitWidthSE->setFixedHeight(ShiftCB->sizeHint().height());

    // Captions are fitted with every control in place; the controls hidden at first go
    // afterwards.
    FitCaptions(FColumn);
    // Placed after the loops over the column's children, so the font, the fixed heights and the
    // caption fitting are not applied to what it creates.
    BuildKeyOrderBox();  // on the frame line of "Key value", with a place of its own
    // A hidden widget takes no room in its layout, so hiding these earlier would have fitted the
    // remaining captions to widths that change once they are shown.
    autoReconCB->setVisible(false);
    groupsSizePanel->setVisible(false);
    // Runs while the column is still without a scroll area, so that the area receives it already
    // laid out.
    LayOutColumn();
    ScrollBox1->setWidget(FColumn);
    return panel;
}

// Works in two stages with the same variables: side and layout first stand for the whole right
// side and, once the splitter exists, for its lower part with the chart.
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
    // The width follows the minimum length of 10 characters and not the longest entry, so opening
    // a spectrum with a long name does not widen the window.
    Spectra->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Spectra->setMinimumContentsLength(10);
    Spectra->setMaxVisibleItems(20);
    // The session file beside the list it holds.
    saveSessionBtn = IconButton(current, "saveSessionBtn", QStringLiteral("Save session"),
                                QStringLiteral("Save session"), QStyle::SP_DialogSaveButton);
    openSessionBtn = IconButton(current, "openSessionBtn", QStringLiteral("Open session"),
                                QStringLiteral("Open session (Ctrl+Shift+O)"),
                                QStyle::SP_DialogOpenButton);
    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(2);
    listRow->addWidget(Spectra, 1);
    listRow->addWidget(saveSessionBtn);
    listRow->addWidget(openSessionBtn);
    for (QToolButton* button : {saveSessionBtn, openSessionBtn})
        button->setFixedHeight(Spectra->sizeHint().height());
    currentLayout->addLayout(listRow);
    // One line of what the file says, always there so the layout never moves when it fills.
    spectrumInfoLbl = Named(new TElidingLabel(current), "spectrumInfoLbl");
    spectrumInfoLbl->setTextFormat(Qt::PlainText);
    QFont small = spectrumInfoLbl->font();
    // Nine tenths of the desktop's own size, for example 9 points from 10, so the line stays in
    // proportion with the user's font.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    spectrumInfoLbl->setFont(small);
    // Taken after the smaller font is set, or the line would keep the height of the larger one.
    spectrumInfoLbl->setFixedHeight(spectrumInfoLbl->fontMetrics().height());
    // With the width ignored, a long text cannot push the window wider; the label takes the width
    // it is given and cuts its text to that.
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
    // With the bar always present, the width left for the text does not change between short and
    // long previews.
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo3->setBackgroundRole(QPalette::Base);
    previewLayout->addWidget(Memo3);
    topLayout->addWidget(preview, 1);
    // The list and preview above, the chart below, the line between them to be dragged.
    RightSplitter = Named(new QSplitter(Qt::Vertical, side), "RightSplitter");
    // Neither part can be dragged down to nothing; each stops at its minimum height.
    RightSplitter->setChildrenCollapsible(false);
    // These two calls replace the fixed height set when the panel was made, which would leave the
    // splitter nothing to drag. The panel may now be as low as 120 pixels, and 249 remains its
    // starting height through setSizes.
    top->setMinimumHeight(120);
    top->setMaximumHeight(QWIDGETSIZE_MAX);
    RightSplitter->addWidget(top);
    auto* lower = Named(new QWidget(RightSplitter), "ChartPanel");
    RightSplitter->addWidget(lower);
    // When the window grows or shrinks, the upper part keeps its height and the chart takes the
    // difference.
    RightSplitter->setStretchFactor(0, 0);
    RightSplitter->setStretchFactor(1, 1);
    RightSplitter->setSizes({249, 400});
    layout->addWidget(RightSplitter, 1);
    // From here on, side and layout mean the lower panel, so every widget below goes under the
    // chart and moves with the splitter.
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
    // Receives the chart it works with, so Chart1 must be created before it.
    ChartBar = new TSpectrumChart(Chart1, side);
    layout->addWidget(ChartBar);

    ChecksBtn = Named(new QToolButton(side), "ChecksBtn");
    ChecksBtn->setAutoRaise(true);
    ChecksBtn->setCheckable(true);
    ChecksBtn->setFocusPolicy(Qt::NoFocus);
    ChecksBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The caption may be of any length without setting a minimum width for the window; the same
    // holds for the status line below.
    ChecksBtn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ChecksBtn->setFixedHeight(22);
    layout->addWidget(ChecksBtn);
    // A child of the chart panel that is not added to its layout here, so it takes no height from
    // the chart, and its position and size have to be set by hand.
    ChecksList = Named(new QListWidget(side), "ChecksList");
    ChecksList->setWordWrap(true);
    ChecksList->setTextElideMode(Qt::ElideNone);
    ChecksList->setSelectionMode(QAbstractItemView::NoSelection);
    ChecksList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ChecksList->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    ChecksList->hide();
    saveStatusLbl = Named(new QLabel(side), "saveStatusLbl");
    // The text is read as markup so that it can hold a link. The label does not open links by
    // itself; a click arrives at the handler connected below with the link's target as its
    // argument.
    saveStatusLbl->setTextFormat(Qt::RichText);
    saveStatusLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    saveStatusLbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(saveStatusLbl, &QLabel::linkActivated, this, [this](const QString& link) { OpenSavedFolder(link); });
    saveStatusLbl->hide();
    layout->addWidget(saveStatusLbl);
    // Asks the splitter for its parent because side now names the lower panel; returning that
    // would make BuildWindow pull the chart out of the splitter and lose the list and the preview.
    return RightSplitter->parentWidget();
}

// Changes the height only. The controls inside keep their places and are clipped at 38 pixels,
// with their contents unchanged, and the "New file names" group below is not moved by this call,
// so the column has to be laid out again after it.
void TForm1::SetConstantsOpen(bool open) {
    ConstantsGB->resize(GroupWidth, open ? ConstantsOpenHeight : ConstantsClosedHeight);
}

// Passes straight on to FlowColumn, so building the column and resizing the window place the
// groups by the same rules.
void TForm1::LayOutColumn() { FlowColumn(); }

}  // namespace corvalen::ui

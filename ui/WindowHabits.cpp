// The main window's desktop habits: shortcuts, the size and place kept between runs, the option
// column in two columns where the screen is low, files given on the command line, the open
// dialogs' filters and the line that tells what a save did.
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "output/SaveRun.h"
#include "ui/TBinaryWizard.h"
#include "ui/TForm1.h"
#include "ui/TextBytes.h"

namespace corvalen::ui {

namespace {

// Fits the main window to its screen and feeds files and save results through it. The starting
// size is computed from the screen, while the stored geometry and splitter state are read and
// written under one pair of keys. ColumnInTwo decides from the window's size and FlowColumn places
// the option groups to match, so both rely on the same widths and gaps. A save report becomes a
// link in the status label, in the URL form that OpenSavedFolder parses.
constexpr int ColumnGroupLeft = 12;
constexpr int ColumnGroupWidth = 273;
// Width of the scroll box's parent, 32 more than the 297 of the column inside it. With two columns
// it grows by another 297, to 626.
constexpr int OneColumnWidth = 329;
constexpr int SecondColumnX = ColumnGroupLeft + ColumnGroupWidth + ColumnGroupLeft;  // 297
// The right side keeps at least this width when the column takes two.
constexpr int RightSideRoom = 420;

const QString GeometryKey = QStringLiteral("window/geometry");
const QString SplitterKey = QStringLiteral("window/splitter");

}  // namespace

// Entries are separated by ";;", and a file dialog starts on the first unless told otherwise, so
// the combined filter leads.
QString SpectrumFileFilters() {
    return QStringLiteral(
        "Spectra (*.txt *.TXT *.dat *.DAT *.Spe *.spe *.SPE *.Chn *.chn *.CHN *.mca *.MCA *.csv *.tsv);;"
        "LT text (*.txt *.TXT *.dat *.DAT);;"
        "Analyser export (*.Spe *.spe *.SPE);;"
        "Binary Chn (*.Chn *.chn *.CHN);;"
        "MCA (*.mca *.MCA);;"
        "Two-column text (*.txt *.TXT *.dat *.DAT *.csv *.tsv);;"
        "All files (*)");
}

QString BinaryFileFilters() {
    return QStringLiteral("Binary spectra (*.bin *.BIN *.dat *.DAT *.raw *.RAW);;All files (*)");
}

// Call once: each tooltip is built from the present one, so a second call would append the key
// again. A later setText on a button would replace its shortcut.
void TForm1::InstallShortcuts() {
    const std::pair<QToolButton*, const char*> keys[] = {
        {SpeedButton1, "Ctrl+O"}, {SpeedButton3, "Ctrl+B"}, {saveModifiedBtn, "Ctrl+S"},
        {saveSumsBtn, "Ctrl+Shift+S"}, {showMaxButton, "Ctrl+M"}, {SpeedButton5, "F1"},
        {SpeedButton4, "Ctrl+Q"}};
    for (const auto& [button, key] : keys) {
        const QKeySequence sequence(QString::fromLatin1(key));
        button->setShortcut(sequence);
        const QString what = button->toolTip().isEmpty() ? button->text() : button->toolTip();
        button->setToolTip(QStringLiteral("%1 (%2)").arg(what, sequence.toString(QKeySequence::NativeText)));
    }
}

// A size that fits the screen, with the option column whole on a 1366 x 768 screen (in two
// columns there), centred.
void TForm1::SetStartingGeometry() {
    QSize size(1240, 700);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Room for the frame and title bar that the window system adds.
        size = size.boundedTo(QSize(area.width() - 16, area.height() - 40))
                   .expandedTo(minimumSize());
        resize(size);
        // rect() must already have the new size, so the resize comes first.
        move(area.center() - rect().center());
    } else {
        resize(size);
    }
}

void TForm1::RestoreWindowState() {
    const auto store = OpenBinaryOptions();
    const QByteArray geometry = store->value(GeometryKey).toByteArray();
    // A missing key reads as an empty array, which leaves the present size and place alone.
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray splitter = store->value(SplitterKey).toByteArray();
    if (!splitter.isEmpty() && RightSplitter) RightSplitter->restoreState(splitter);
}

void TForm1::StoreWindowState() {
    const auto store = OpenBinaryOptions();
    store->setValue(GeometryKey, saveGeometry());
    if (RightSplitter) store->setValue(SplitterKey, RightSplitter->saveState());
}

// Uses the groups' heights, not their positions, so the answer doesn't depend on the current
// layout. With groups 200 and 150 high, one column needs 691; a 700 high window with a 40 high
// toolbar has 656, so two are used from a width of 1046.
bool TForm1::ColumnInTwo() const {
    const int oneColumnHeight = 323 + ConstantsGB->height() + 10 + NewFileGB->height() + 8;
    const int room = height() - (FToolBar ? FToolBar->height() : 0) - 4;
    return room < oneColumnHeight && width() >= OneColumnWidth + SecondColumnX + RightSideRoom;
}

void TForm1::FlowColumn() {
    const bool two = ColumnInTwo();
    if (two)
        ConstantsGB->move(SecondColumnX + ColumnGroupLeft, 8);
    else
        ConstantsGB->move(ColumnGroupLeft, 323);
    // Reads where ConstantsGB has just been put, so it must follow that move.
    NewFileGB->move(ConstantsGB->x(), ConstantsGB->y() + ConstantsGB->height() + 10);
    // Side by side, either column may be the taller one.
    const int bottom = std::max(addingOptsGroup->y() + addingOptsGroup->height(),
                                NewFileGB->y() + NewFileGB->height());
    FColumn->setFixedSize(two ? SecondColumnX * 2 : SecondColumnX, bottom + 8);
    ScrollBox1->parentWidget()->setFixedWidth(two ? OneColumnWidth + SecondColumnX : OneColumnWidth);
}

void TForm1::OpenCommandLineFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    QStringList absolute;
    // Relative names are resolved against the current directory; absolute ones keep their place.
    for (const QString& file : files) absolute << QDir::current().absoluteFilePath(file);
    Guard([this, &absolute] { OpenDroppedSpectra(absolute); });
}

void TForm1::ShowSaveStatus(const TSaveReport& report, const std::string& folder,
                            const std::string& recordPath) {
    const QString dir = PathText(folder);
    QString text = QStringLiteral("Saved: %1 written, %2 skipped, %3 failed in <a href=\"%4\">%5</a>")
                       .arg(report.Count(TFileStatus::Written))
                       .arg(report.Count(TFileStatus::Skipped))
                       .arg(report.Count(TFileStatus::Failed))
                       .arg(QUrl::fromLocalFile(dir).toString(QUrl::FullyEncoded), dir.toHtmlEscaped());
    if (!recordPath.empty())
        text += QStringLiteral("; record %1").arg(PathText(recordPath).section(QLatin1Char('/'), -1).toHtmlEscaped());
    else
        text += QStringLiteral("; no record");
    saveStatusLbl->setText(text);
    saveStatusLbl->setToolTip(QStringLiteral("Click the folder to open it"));
    saveStatusLbl->show();
}

void TForm1::OpenSavedFolder(const QString& link) {
    // A handler that is set replaces the desktop call and gets the link text unchanged, not a
    // decoded path.
    if (FOpenFolder) {
        FOpenFolder(link);
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}

}  // namespace corvalen::ui

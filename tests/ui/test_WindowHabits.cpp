// The desktop habits of the main window: shortcuts, kept size and place, the column in two
// columns, files from the command line, the open dialogs' filters and the save's status line.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QSettings>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "WindowFixture.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

using Habits = WindowTest;

TEST_F(Habits, EveryCommandHasItsShortcutShownInItsToolTip) {
    // Each row holds a button's object name, the shortcut as text and the whole tool tip, which
    // ends with the same key in brackets.
    const std::tuple<const char*, const char*, const char*> keys[] = {
        {"SpeedButton1", "Ctrl+O", "Open spectra (Ctrl+O)"},
        {"SpeedButton3", "Ctrl+B", "Open binaries (Ctrl+B)"},
        {"saveModifiedBtn", "Ctrl+S", "Save spectra (Ctrl+S)"},
        {"saveSumsBtn", "Ctrl+Shift+S", "Save sums (Ctrl+Shift+S)"},
        {"showMaxButton", "Ctrl+M", "Shows original positions of maximum for each spectrum (Ctrl+M)"},
        {"SpeedButton5", "F1", "Help (F1)"},
        {"SpeedButton4", "Ctrl+Q", "Quit (Ctrl+Q)"}};
    for (const auto& [name, key, tip] : keys) {
        auto* button = Find<QToolButton>(name);
        // An assertion, because the next lines dereference the button; a wrong name ends the test
        // there instead of crashing it.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->shortcut(), QKeySequence(QString::fromLatin1(key))) << name;
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(tip)) << name;
    }
    // The key does what the click does: Ctrl+O asks for files.
    QApplication::setActiveWindow(FForm.get());
    // Qt matches a window's shortcuts only while that window is active, hence the activation
    // before the key is sent.
    QTest::keyClick(FForm.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return FPrompts.Count("open") == 1; }, 2000));
}

TEST_F(Habits, SizePlaceAndSplitterAreKeptFromTheLastRun) {
    FForm->resize(900, 620);
    FForm->RightSplitter->setSizes({180, 380});
    // QSplitter scales the sizes it is given to the room it has, so the test keeps the sizes read
    // back and not 180 and 380.
    const QList<int> sizes = FForm->RightSplitter->sizes();
    // The window gets its close event first; the window opened after that must take size and
    // splitter from the stored settings.
    FForm->close();
    Close();
    Open();
    EXPECT_EQ(FForm->size(), QSize(900, 620));
    EXPECT_EQ(FForm->RightSplitter->sizes(), sizes);
    // The stored geometry would otherwise set the starting size of windows in later tests.
    OpenBinaryOptions()->remove(QStringLiteral("window"));
}

TEST_F(Habits, TheWindowStartsOnTheScreenAndALowWideOneShowsTheWholeColumn) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(FForm->width(), area.width());
    EXPECT_LE(FForm->height(), area.height());
    EXPECT_GE(FForm->width(), 600);

    // A 1366 x 768 screen's window: the two groups at the bottom go beside the others and
    // nothing scrolls.
    FForm->resize(1240, 690);
    // The resize and the layout it causes may still be pending; the positions are read only once
    // the events are handled.
    QApplication::processEvents();
    EXPECT_TRUE(FForm->ColumnInTwo());
    EXPECT_EQ(FForm->ConstantsGB->pos(), QPoint(309, 8));
    // That is y = 416 at the same x of 309 as ConstantsGB, so the two groups stand one above the
    // other in the second column.
    EXPECT_EQ(FForm->NewFileGB->pos(), QPoint(309, 8 + 398 + 10));
    EXPECT_EQ(FForm->addingOptsGroup->pos(), QPoint(12, 195));
    // A viewport at least as large as the widget inside it leaves no scroll range, checked here
    // for both directions.
    EXPECT_GE(FForm->ScrollBox1->viewport()->height(), FForm->ScrollBox1->widget()->height());
    EXPECT_GE(FForm->ScrollBox1->viewport()->width(), FForm->ScrollBox1->widget()->width());
    // A tall window keeps the one column.
    FForm->resize(1240, 1000);
    QApplication::processEvents();
    EXPECT_FALSE(FForm->ColumnInTwo());
    // The group is back at x = 12, so the change to two columns is reversed within the same
    // window.
    EXPECT_EQ(FForm->ConstantsGB->pos(), QPoint(12, 323));
}

TEST_F(Habits, FilesOfTheCommandLineOpenAsOpenSpectraOpensThem) {
    WriteSpectrum("a.txt", 300, 150);
    WriteSpectrum("b.txt", 300, 160);
    const QString before = QDir::currentPath();
    // The names passed next are relative, so they are found only from this folder. The current
    // directory belongs to the whole process and is restored before the first assertion, which
    // could leave the test early.
    QDir::setCurrent(FDir.path());
    FForm->OpenCommandLineFiles({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    QDir::setCurrent(before);
    ASSERT_EQ(FForm->Spectra->count(), 2);
    // The list shows the file's name without folder and extension.
    EXPECT_EQ(FForm->Spectra->itemText(0), "a");
    EXPECT_EQ(FForm->Spectra->currentIndex(), 0);
    EXPECT_EQ(FPrompts.Count("open"), 0);
    // A file that cannot be read is told as the open command tells it.
    FForm->OpenCommandLineFiles({FDir.filePath("missing.txt")});
    EXPECT_EQ(Messages().size(), 2u);  // the missing calibration list, then the file
}

TEST_F(Habits, TheOpenDialogsFilterByKind) {
    Click("SpeedButton1");
    Click("SpeedButton3");
    // The entries at 1 and 2 of the asked prompts are read below, which needs both dialogs to have
    // come and one prompt to have been asked before them.
    ASSERT_EQ(FPrompts.Count("open"), 2);
    // Qt separates the filters of a file dialog with two semicolons; the first one is preselected,
    // so it has to cover the usual patterns.
    const QStringList text = FPrompts.asked[1].text.split(QStringLiteral(";;"));
    EXPECT_TRUE(text.first().startsWith(QStringLiteral("Spectra (*.txt ")));
    for (const char* pattern : {"*.txt", "*.dat", "*.Spe", "*.Chn", "*.mca"})
        EXPECT_TRUE(text.first().contains(QLatin1String(pattern))) << pattern;
    EXPECT_EQ(text.last(), "All files (*)");
    EXPECT_GE(text.size(), 6);
    const QStringList binary = FPrompts.asked[2].text.split(QStringLiteral(";;"));
    EXPECT_TRUE(binary.first().startsWith(QStringLiteral("Binary spectra (")));
    EXPECT_EQ(binary.last(), "All files (*)");
}

TEST_F(Habits, ASaveTellsWhatItWroteAndTheFolderOpensOnAClick) {
    OpenSpectra({WriteSpectrum("a.txt", 300, 150), WriteSpectrum("b.txt", 300, 160)});
    EXPECT_TRUE(FForm->saveStatusLbl->isHidden());
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // The output name of b is taken in advance, so the save has to ask about it. The answer No
    // skips b while a is written, which gives the counts 1, 1 and 0.
    WriteFile("out/b_mod.txt", "old");
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::No};
    Click("saveModifiedBtn");
    const QString text = FForm->saveStatusLbl->text();
    EXPECT_FALSE(FForm->saveStatusLbl->isHidden());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Saved: 1 written, 1 skipped, 0 failed in <a href=\"%1\">")
                                    .arg(QUrl::fromLocalFile(out).toString(QUrl::FullyEncoded))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("; record corvalen-record-"))) << text.toStdString();
    QString opened;
    // The replaced opener only keeps the link, so that no file manager starts during the test.
    FForm->SetFolderOpener([&](const QString& link) { opened = link; });
    emit FForm->saveStatusLbl->linkActivated(QUrl::fromLocalFile(out).toString());
    // Both sides are compared as local paths, since the link is sent here without the full
    // encoding used in the label.
    EXPECT_EQ(QUrl(opened).toLocalFile(), out);

    // Without a record the line says so.
    FForm->writeRecordCB->setChecked(false);
    FPrompts.directories = {out};
    // Both output names exist by now, a_mod.txt from the first save and b_mod.txt from before;
    // YesToAll replaces them, hence 2 written.
    FPrompts.answers = {PromptAnswer::YesToAll};
    Click("saveModifiedBtn");
    EXPECT_TRUE(FForm->saveStatusLbl->text().startsWith(QStringLiteral("Saved: 2 written, 0 skipped, 0 failed")));
    EXPECT_TRUE(FForm->saveStatusLbl->text().endsWith(QStringLiteral("; no record")));
    // Other tests expect the record switch to be on, so it is put back.
    FForm->writeRecordCB->setChecked(true);
}

}  // namespace
}  // namespace corvalen::ui::test

namespace corvalen::ui::test {
namespace {

// Escape in the review is "Cancel" while no frame or selection is shown; with a frame it only
// hides the frame.
TEST_F(Habits, EscapeInTheReviewCancels) {
    OpenSpectra({WriteSpectrum("a.txt", 300, 150), WriteSpectrum("b.txt", 300, 160)});
    bool frameHidden = false, closed = false;
    // The callback plays the user's part while the review is open and returns the dialog's result.
    // Its findings go into flags that start as false, so a review that never opens fails the test
    // too.
    FPrompts.dialogs.push_back([&](QDialog& dialog) {
        // With this attribute the dialog counts as visible without appearing on the screen;
        // isVisible below depends on the show call.
        dialog.setAttribute(Qt::WA_DontShowOnScreen);
        dialog.show();
        dialog.findChild<QToolButton*>("cropButton")->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // The first Escape must uncheck the crop button and leave the dialog open; only the second
        // one may close it.
        frameHidden = dialog.isVisible() && !dialog.findChild<QToolButton*>("cropButton")->isChecked();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        closed = !dialog.isVisible();
        return dialog.result();
    });
    Click("showMaxButton");
    EXPECT_TRUE(frameHidden);
    EXPECT_TRUE(closed);
    // Cancelling drops nothing, so both spectra are still loaded.
    EXPECT_EQ(FForm->Spectra->count(), 2);
}

}  // namespace
}  // namespace corvalen::ui::test

// Opening in the window: the line of what the file says, the chart's axis names, files dropped on
// the window, and the folder the open dialogs start in.
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <qcustomplot.h>

#include "WindowFixture.h"
#include "ui/PlotView.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

// Each test writes spectrum files, hands them to the main window through a scripted open dialog or
// through drop events sent straight to it, and reads back the list, the labels, the chart and the
// recorded prompts. Answers for dialogs are queued in FPrompts before the action that uses them,
// since the action runs to its end before it returns. FPrompts also records what was asked and in
// which folder each open dialog started, which lets the tests prove that a dialog did or did not
// appear.
class OpenFilesTest : public WindowTest {
protected:
    // The stored folder is removed before the base set-up runs. A folder left by an earlier test
    // would otherwise turn up as the first start folder, where the folder test expects an empty
    // one.
    void SetUp() override {
        OpenBinaryOptions()->remove(QStringLiteral("lastFolder"));
        WindowTest::SetUp();
    }

    QString Mca(const QString& name) const {
        std::string text =
            "<<PMCA SPECTRUM>>\r\nTAG - t\r\nLIVE_TIME - 98.5\r\nREAL_TIME - 100\r\n"
            "START_TIME - 03/22/2019 15:00:45\r\n<<DATA>>\r\n";
        for (int k = 1; k <= 200; ++k) text += std::to_string(10 + 5000 / (1 + (k - 80) * (k - 80))) + "\r\n";
        return WriteFile(name, text + "<<END>>\r\n");
    }

    // Sends a drop of these paths to the window; true when the window took it.
    bool Drop(const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        // The drop is sent even when the enter event was refused, so that both answers can be
        // compared: a window that shows it would take the files must then take them. The data
        // lives on the stack, which is enough because sendEvent returns only after the event is
        // handled.
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &enter);
        const bool entered = enter.isAccepted();
        QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &drop);
        EXPECT_EQ(entered, drop.isAccepted());
        return drop.isAccepted();
    }
};

TEST_F(OpenFilesTest, TheLineUnderTheListTellsWhatTheFileSays) {
    TForm1& f = *FForm;
    // Places and size are taken while the label is still empty, so the comparison at the end
    // catches a layout that shifts once the label has text.
    const QRect spectraPlace = f.Spectra->geometry();
    const QRect chartPlace = f.Chart1->geometry();
    const QSize size = f.size();
    EXPECT_EQ(f.spectrumInfoLbl->text(), "");

    OpenSpectra({Mca(QStringLiteral("run.mca")),
                 WriteSpectrum(QStringLiteral("lt.txt"), 300, 250, QStringLiteral("Cu"))});
    ASSERT_EQ(f.Spectra->count(), 2);
    // The expected maximum comes from the loaded spectrum, so this checks how the line is written
    // and not how the peak is found.
    const QString maximum = QString::number(f.SpectraList()[0]->FMaxPosition, 'f', 2);
    // The live time and the start come from the header lines of the file: 03/22/2019 15:00:45 is
    // shown year first and without its seconds. The real time of 100 is not shown.
    EXPECT_EQ(f.spectrumInfoLbl->text(), QString::fromUtf8("Mca \u00b7 200 channels \u00b7 maximum ") + maximum +
                                             QString::fromUtf8(" \u00b7 live 98.5 s \u00b7 2019-03-22 15:00"));
    EXPECT_EQ(f.spectrumInfoLbl->toolTip(), f.spectrumInfoLbl->text());

    f.Spectra->setCurrentIndex(1);
    f.RefreshControls();
    // No live time and no start are shown for this file, and their separators are gone with them.
    EXPECT_EQ(f.spectrumInfoLbl->text(),
              QString::fromUtf8("LT \u00b7 300 channels \u00b7 maximum ") +
                  QString::number(f.SpectraList()[1]->FMaxPosition, 'f', 2));

    // Nothing else moved, the window kept its size, and the axes have their names.
    EXPECT_EQ(f.Spectra->geometry(), spectraPlace);
    EXPECT_EQ(f.Chart1->geometry(), chartPlace);
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.Chart1->Plot()->xAxis->label(), "Channel");
    EXPECT_EQ(f.Chart1->Plot()->yAxis->label(), "Counts");
}

TEST_F(OpenFilesTest, DroppedFilesOpenAsOpenSpectraOpensThem) {
    TForm1& f = *FForm;
    const QString a = WriteSpectrum(QStringLiteral("a.txt"), 300, 250);
    const QString b = Mca(QStringLiteral("b.mca"));
    // ASSERT rather than EXPECT, here and for the count: the lines below index the second
    // spectrum, which must exist.
    ASSERT_TRUE(Drop({a, b}));
    ASSERT_EQ(f.Spectra->count(), 2);
    EXPECT_EQ(f.Spectra->itemText(0), "a");
    EXPECT_EQ(f.SpectraList()[1]->FMeasurement.FFormat, TFormat::Mca);
    EXPECT_EQ(f.Spectra->currentIndex(), 0);
    EXPECT_EQ(FPrompts.Count("open"), 0);  // no dialog
    EXPECT_FALSE(f.currentFileNameLbl->text().isEmpty());

    // A faulty file: the message of "Open spectra" names it and its line, and the files before
    // it stay listed.
    const QString bad = WriteFile(QStringLiteral("bad.mca"), "<<PMCA SPECTRUM>>\r\n<<DATA>>\r\n1\r\n");
    const std::size_t before = FPrompts.asked.size();
    ASSERT_TRUE(Drop({a, bad}));
    // Exactly one more prompt than before, so the good file in the same drop raised none.
    ASSERT_EQ(FPrompts.asked.size(), before + 1);
    EXPECT_EQ(FPrompts.asked.back().kind, "message");
    // The file has three lines: the header, <<DATA>> and one count. The message gives the last
    // line read, 3, and the line where the open section began, 2.
    EXPECT_EQ(FPrompts.asked.back().text,
              "bad.mca, line 3: the file ends inside the <<DATA>> section of line 2, without <<END>>");
    // Down from two to one: a drop replaces the list instead of adding to it.
    EXPECT_EQ(f.Spectra->count(), 1);

    // A folder or a remote address among the files: refused whole.
    EXPECT_FALSE(Drop({a, FDir.path()}));
    EXPECT_EQ(f.Spectra->count(), 1);
    // Built by hand because Drop() turns every path into a local file address.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm.get(), &drop);
    EXPECT_FALSE(drop.isAccepted());
}

TEST_F(OpenFilesTest, ADropWhileACommandRunsIsRefused) {
    TForm1& f = *FForm;
    const QString a = WriteSpectrum(QStringLiteral("a.txt"), 300, 250);
    std::string counts;
    for (int k = 0; k < 100; ++k) {
        // With k = 50 the count is 10 + 1000 = 1010, or 0x3F2, written as the bytes F2 03 00 00:
        // four bytes a channel, lowest first. The braces build the string from single characters,
        // so the zero bytes are kept.
        const int c = 10 + 1000 / (1 + (k - 50) * (k - 50) / 9);
        counts += std::string{char(c & 0xff), char(c >> 8), '\0', '\0'};
    }
    const QString bin = WriteFile(QStringLiteral("b.bin"), counts);
    // Starts as true so that the test fails if the dialog step never runs.
    bool dropped = true;
    FPrompts.dialogs.push_back([&](QDialog& dialog) {
        EXPECT_TRUE(f.CommandRunning());
        dropped = Drop({a});  // while the binary options ask
        return int(dialog.result());
    });
    FPrompts.openFiles.push_back({bin});
    Click("SpeedButton3");
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(f.CommandRunning());
    ASSERT_EQ(f.Spectra->count(), 1);
    EXPECT_EQ(f.Spectra->itemText(0), "b");
    EXPECT_TRUE(Drop({a}));  // afterwards it opens
    EXPECT_EQ(f.Spectra->itemText(0), "a");
}

TEST_F(OpenFilesTest, OpenDialogsStartInTheFolderOfTheFilesOpenedLast) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString here = WriteSpectrum(QStringLiteral("a.txt"), 300, 250);
    const QString there = other.filePath(QStringLiteral("c.txt"));
    ASSERT_TRUE(QFile::copy(here, there));

    OpenSpectra({here});
    FPrompts.openFiles.push_back({});  // Open binaries, cancelled
    Click("SpeedButton3");
    Drop({there});
    OpenSpectra({});  // cancelled: the folder stays
    OpenSpectra({});
    // Four dialogs, four entries. The drop asks nothing and adds no entry, yet it changes the
    // folder seen by the third dialog. The cancelled dialogs record where they started but leave
    // the folder alone.
    ASSERT_EQ(FPrompts.openStartDirs.size(), 4u);
    EXPECT_EQ(FPrompts.openStartDirs[0], "");  // nothing opened yet
    EXPECT_EQ(FPrompts.openStartDirs[1], QFileInfo(here).absolutePath());
    EXPECT_EQ(FPrompts.openStartDirs[2], QFileInfo(there).absolutePath());
    EXPECT_EQ(FPrompts.openStartDirs[3], QFileInfo(there).absolutePath());

    // Kept for the next start of the program.
    Close();
    // Open() is called directly and not through SetUp(), which would remove the stored folder
    // first.
    Open();
    OpenSpectra({});
    EXPECT_EQ(FPrompts.openStartDirs.back(), QFileInfo(there).absolutePath());
}

}  // namespace
}  // namespace corvalen::ui::test

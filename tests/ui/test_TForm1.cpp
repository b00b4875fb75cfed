// The main window driven through its controls: start-up, opening, shifting, trimming,
// templates, saving and the calibration list.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QProgressBar>
#include <QApplication>
#include <QDialog>
#include <cstring>

#include "WindowFixture.h"
#include "core/CorvalenError.h"
#include "core/TSpectrum.h"
#include "output/Calibrations.h"
#include "ui/ErrorGuard.h"
#include "ui/PlotView.h"
#include "ui/TForm2.h"
#include "ui/THelpWindow.h"
#include <QTextBrowser>

namespace corvalen::ui::test {
namespace {

using Window = WindowTest;

// An empty preview still splits into one empty line, so tests for "nothing shown" look at the text
// of Memo3 and not at the size of this list.
QStringList PreviewLines(const TForm1& form) {
    return form.Memo3->toPlainText().split(QLatin1Char('\n'));
}

// Searches the form's children at any depth. Zero after an operation shows that its progress
// window was closed, also on the error paths.
int VisibleDialogs(const TForm1& form) {
    int n = 0;
    for (const QDialog* d : form.findChildren<QDialog*>()) n += d->isVisible() ? 1 : 0;
    return n;
}

// Builds the content of a calibration file: the raw bytes of the doubles in the machine's own
// order, with no count or header. Three values make 24 bytes.
std::string Doubles(std::initializer_list<double> values) {
    std::string bytes;
    for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// The inverse of Doubles. Bytes beyond a multiple of 8 are dropped, so 20 bytes give 2 values. The
// copy avoids reading doubles from storage that need not be aligned for them, and is skipped for
// an empty vector, whose data pointer may be null.
std::vector<double> ReadDoubles(const std::string& bytes) {
    std::vector<double> values(bytes.size() / 8);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
    return values;
}

// Checks the state right after the fixture has opened the form, before any click. isHidden is
// asked rather than isVisible because it tells whether the control itself was hidden, whatever the
// state of its parents.
TEST_F(Window, StartsWithTheDefaultsOfTheForm) {
    TForm1& f = *FForm;
    EXPECT_EQ(f.windowTitle(), "Corvalen");
    EXPECT_EQ(f.ShiftTxt->text(), "220");
    EXPECT_EQ(f.CutFirstTxt->text(), "0");
    EXPECT_EQ(f.CutLastSE->value(), 5000);
    EXPECT_EQ(f.CutLastSE->maximum(), 5000);
    EXPECT_EQ(f.KeyInitTxt->text(), "1");
    EXPECT_EQ(f.KeyStepTxt->text(), "1");
    EXPECT_EQ(f.TitleFormatTxt->text(), "[N] [KV]");
    EXPECT_EQ(f.FileNameFormatTxt->text(), "[N]_mod.txt");
    EXPECT_EQ(f.SumFileNameFormatTxt->text(), "[R]_sum.txt");
    EXPECT_EQ(f.rootLengthSE->value(), 5);
    EXPECT_EQ(f.rootLengthSE->minimum(), 1);
    EXPECT_EQ(f.rootLengthSE->maximum(), 200);
    EXPECT_EQ(f.groupsSizeSE->value(), 0);
    EXPECT_EQ(f.groupsSizeSE->maximum(), 200);
    EXPECT_EQ(f.FwhmTxt->text(), "0.3");
    EXPECT_TRUE(f.ShiftCB->isChecked());
    EXPECT_TRUE(f.CutCB->isChecked());
    EXPECT_TRUE(f.IncludeConstantsCB->isChecked());
    EXPECT_FALSE(f.sumGroupsCB->isChecked());
    EXPECT_TRUE(f.autoReconCB->isHidden());
    EXPECT_TRUE(f.groupsSizePanel->isHidden());
    EXPECT_FALSE(f.rootLengthPanel->isHidden());
    EXPECT_EQ(f.Spectra->count(), 0);
    EXPECT_TRUE(f.Memo3->toPlainText().isEmpty());
    EXPECT_EQ(f.Chart1->PointCount(), 0);

    // No calibration file yet: reported, and the default is listed and current.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].caption, "Corvalen");
    EXPECT_EQ(Messages()[0].text, QString::fromLatin1(msg::MissingCalibrations));
    EXPECT_EQ(Messages()[0].icon, PromptIcon::Error);
    EXPECT_EQ(f.calibrationCB->count(), 1);
    EXPECT_EQ(f.calibrationCB->currentText(), "0.00637");

    // The left column.
    EXPECT_EQ(f.ShiftGB->y(), 8);
    EXPECT_EQ(f.CutGB->y(), 91);
    EXPECT_EQ(f.addingOptsGroup->y(), 195);
    EXPECT_EQ(f.ConstantsGB->y(), 323);
    EXPECT_EQ(f.ConstantsGB->height(), 398);  // with "Take the calibration and FWHM from each file"
    // The group starts where the one above ends, plus a gap of 10: 323 + 398 + 10 = 731. When the
    // constants are folded away only the middle number changes.
    EXPECT_EQ(f.NewFileGB->y(), 323 + 398 + 10);
    // The casts give the list one element type, which the range loop needs.
    for (QWidget* group : {static_cast<QWidget*>(f.ShiftGB), static_cast<QWidget*>(f.ConstantsGB),
                           static_cast<QWidget*>(f.NewFileGB)})
        EXPECT_EQ(group->width(), 273);
}

TEST_F(Window, ControlsCarryTheirCaptions) {
    const std::pair<const char*, const char*> captions[] = {
        {"SpeedButton1", "Open spectra"}, {"SpeedButton3", "Open binaries"},
        {"saveModifiedBtn", "Save spectra"}, {"saveSumsBtn", "Save sums"},
        {"showMaxButton", "Show maxima"}, {"SpeedButton5", "Help"}, {"SpeedButton4", "Quit"},
        {"Button1", "Shift to channel"}, {"ShiftCB", "Shift all spectra"},
        {"Button2", "Remove"}, {"Button7", "Narrow to"}, {"CutCB", "Affect all spectra"},
        {"sumGroupsCB", "Groups"}, {"autoReconCB", "Recognize names"},
        {"Button8", "[R] root"}, {"Button9", "[C] counter"},
        {"IncludeConstantsCB", "Introduce spectrum title and other constants"},
        {"KeyValueButton", "[KV] key value"}, {"NameButton", "[N] file name"},
        {"TitleButton", "[OT] old title"}, {"DateButton", "[D] date"}, {"TimeButton", "[T] time"},
        {"Button5", "[C] counter"}, {"Button3", "[KV] key value"},
        {"Button4", "[N] old file name"}, {"Button6", "[C] counter"}};
    // Looking up the common base class lets one table cover push buttons, tool buttons and check
    // boxes. A name that isn't found skips the text check instead of dereferencing null.
    for (const auto& [name, caption] : captions) {
        if (auto* button = Find<QAbstractButton>(name)) {
            EXPECT_EQ(button->text(), caption) << name;
        }
    }

    const std::pair<const char*, const char*> groups[] = {
        {"ShiftGB", "Shift"}, {"CutGB", "Remove channels"}, {"addingOptsGroup", "Adding options"},
        {"ConstantsGB", "Constants and Title"}, {"TitleGB", "Title"}, {"NewFileGB", "New file names"}};
    for (const auto& [name, caption] : groups) {
        if (auto* group = Find<QGroupBox>(name)) {
            EXPECT_EQ(group->title(), caption) << name;
        }
    }

    EXPECT_EQ(FForm->showMaxButton->toolTip(), "Shows original positions of maximum for each spectrum (Ctrl+M)");
    EXPECT_EQ(FForm->Memo1->text(), "Shift maximum of each spectrum to one channel");
    EXPECT_EQ(FForm->Memo2->text(), "Remove leading and trailing channels");

    // A caption of the column is drawn smaller only when its place could not hold it one
    // pixel larger, and none is cut off; the controls shown by "Groups" included.
    Click("sumGroupsCB");
    QWidget* column = Find<QWidget>("ColumnContent");
    ASSERT_NE(column, nullptr);
    // The column's own font size is the full size; a caption below it has been shrunk to fit.
    const int full = column->font().pixelSize();
    for (QWidget* caption : column->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(caption);
        auto* button = qobject_cast<QAbstractButton*>(caption);
        // Leaves buttons and the labels that hold text on a single line. A wrapping label can grow
        // downwards, so its width says nothing about a cut-off caption.
        if ((!label || label->wordWrap() || label->text().isEmpty()) && !button) continue;
        const std::string text = (label ? label->text() : button->text()).toStdString();
        const QFont shown = caption->font();
        // At 8 pixels or less the caption isn't required to fit; above that, its preferred width
        // must be within the width it got.
        if (shown.pixelSize() > 8) {
            EXPECT_LE(caption->sizeHint().width(), caption->width()) << text;
        }
        QWidget* place = caption->parentWidget();
        if (shown.pixelSize() >= full || !place->layout()) continue;
        QFont larger = shown;
        // Tries the next size up in place. With a full size of 13 and a caption at 11, the layout
        // is measured with it at 12 and must then need more width than its parent has; otherwise
        // the shrinking went further than necessary.
        larger.setPixelSize(shown.pixelSize() + 1);
        caption->setFont(larger);
        EXPECT_GT(place->layout()->totalMinimumSize().width(), place->width())
            << text << " is drawn smaller although it fits";
        // Put back before the next caption is tried: neighbours share a layout, and a caption left
        // too large would make theirs look too narrow as well.
        caption->setFont(shown);
    }
}

// Follows one batch from the file dialog to the list, the names, the titles, the preview and the
// chart. With the title template "[N] [KV]", a first key of 1 and a step of 1, the files become "a
// 1", "b 2" and "c 3".
TEST_F(Window, OpeningThreeTextFilesListsThemAndShowsTheFirst) {
    OpenThree();
    TForm1& f = *FForm;
    ASSERT_EQ(f.Spectra->count(), 3);
    EXPECT_EQ(f.Spectra->itemText(0), "a");
    EXPECT_EQ(f.Spectra->itemText(1), "b");
    EXPECT_EQ(f.Spectra->itemText(2), "c");
    EXPECT_EQ(f.Spectra->currentIndex(), 0);
    const auto list = f.SpectraList();
    EXPECT_EQ(list[0]->FNewFileName, "a_mod.txt");
    EXPECT_EQ(list[2]->FNewFileName, "c_mod.txt");
    EXPECT_EQ(list[1]->FTitle, "b 2");
    EXPECT_EQ(f.currentTitleLbl->text(), "a 1");
    EXPECT_EQ(f.currentFileNameLbl->text(), "a_mod.txt");

    const QStringList preview = PreviewLines(f);
    // Four lines of constants, one row of counts and the ellipsis. The second line is the
    // calibration current in the list and the fourth is the text of the FWHM edit.
    ASSERT_EQ(preview.size(), 6);
    EXPECT_EQ(preview[0], "a 1");
    EXPECT_EQ(preview[1], "0.00637");
    EXPECT_EQ(preview[2], "1");
    EXPECT_EQ(preview[3], "0.3");
    EXPECT_TRUE(preview[4].startsWith("\t10\t10\t"));
    EXPECT_EQ(preview[5], "\t...");

    // The data length is one more than the number of channels: 300 points are drawn from a length
    // of 301. The same difference of one appears after trimming.
    EXPECT_EQ(f.Chart1->PointCount(), 300);
    EXPECT_EQ(f.CutLastSE->maximum(), 301);  // the shortest data length
    EXPECT_EQ(f.CutLastSE->value(), 301);
    EXPECT_EQ(f.CutFirstTxt->text(), "0");   // no suggestion for text files

    // Choosing another entry plots and previews it; "Last channel" stays.
    f.Spectra->setCurrentIndex(2);
    // Setting the index from code doesn't emit activated, which Qt reserves for a choice by the
    // user, so the test emits it to act as one.
    emit f.Spectra->activated(2);
    EXPECT_EQ(f.Chart1->PointCount(), 500);
    EXPECT_EQ(PreviewLines(f)[0], "c 3");
    EXPECT_EQ(f.CutLastSE->value(), 301);
}

TEST_F(Window, CancellingTheFileDialogKeepsEverything) {
    OpenThree();
    FForm->Spectra->setCurrentIndex(1);
    emit FForm->Spectra->activated(1);
    const auto before = FForm->SpectraList();
    // An empty file list stands for a cancelled dialog. The lists compared hold pointers, so
    // equality means the very same spectra are still loaded, not a reread copy.
    OpenSpectra({});
    EXPECT_EQ(FForm->SpectraList(), before);
    EXPECT_EQ(FForm->Spectra->currentIndex(), 1);
    EXPECT_EQ(PreviewLines(*FForm)[0], "b 2");
}

// The good file in front of the bad one stays listed, but the steps that follow a complete open
// don't run: nothing is selected, no new file name is built, and preview and chart are empty.
TEST_F(Window, AFileWithoutNumbersStopsTheOpenThere) {
    OpenThree();
    const std::size_t shown = Messages().size();
    OpenSpectra({WriteSpectrum("x.txt", 200, 100), WriteFile("bad.txt", "no numbers here\r\n"),
                 WriteSpectrum("y.txt", 200, 100)});
    TForm1& f = *FForm;
    ASSERT_EQ(f.Spectra->count(), 1);  // the earlier batch is gone, y was never read
    EXPECT_EQ(f.Spectra->itemText(0), "x");
    EXPECT_EQ(f.Spectra->currentIndex(), -1);
    EXPECT_TRUE(f.SpectraList()[0]->FNewFileName.empty());
    EXPECT_TRUE(f.Memo3->toPlainText().isEmpty());
    EXPECT_EQ(f.Chart1->PointCount(), 0);
    // Exactly one box for the whole batch; its text starts with the name of the file that failed.
    ASSERT_EQ(Messages().size(), shown + 1);
    EXPECT_EQ(Messages().back().text, "bad.txt: " + QString::fromLatin1(msg::NoNumbers));
    EXPECT_EQ(Messages().back().caption, ApplicationTitle());
    EXPECT_EQ(Messages().back().icon, PromptIcon::Error);
    EXPECT_EQ(VisibleDialogs(f), 0);  // the progress window has closed

    // A single-spectrum shift now has no current spectrum to work on.
    f.ShiftCB->setChecked(false);
    Click("Button1");
    EXPECT_EQ(Messages().back().text, "No spectrum is selected");
}

TEST_F(Window, AKeyValueThatIsNoNumberShowsTheErrorBox) {
    OpenThree();
    const auto list = FForm->SpectraList();
    // Setting the text is enough to trigger the recalculation, so each setText here is one attempt
    // to parse, and an edit emptied on the way to a new number reports an error too.
    FForm->KeyInitTxt->setText("abc");
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().text, "'abc' is not a valid floating point value");
    EXPECT_EQ(Messages().back().caption, ApplicationTitle());
    EXPECT_EQ(Messages().back().icon, PromptIcon::Error);
    EXPECT_EQ(list[1]->FTitle, "b 2");  // nothing changed
    FForm->KeyInitTxt->setText("");
    EXPECT_EQ(Messages().back().text, "'' is not a valid floating point value");
    FForm->KeyInitTxt->setText("2");
    // Key of the second spectrum: 2 + 1 * 1 = 3.
    EXPECT_EQ(list[1]->FTitle, "b 3");
    EXPECT_EQ(PreviewLines(*FForm)[0], "a 2");
}

// The maxima lie at channels 250, 230 and 210. Shifting moves a maximum left by dropping leading
// channels, so a target of 220 would suit the first two, while the third would have to move right
// by 10. The whole request is then refused.
TEST_F(Window, ShiftAllChangesNoSpectrumWhenOneWouldMoveRight) {
    OpenThree();
    TForm1& f = *FForm;
    const auto list = f.SpectraList();
    const QString preview = f.Memo3->toPlainText();
    const std::size_t lengths[] = {list[0]->FData.Length(), list[1]->FData.Length(),
                                   list[2]->FData.Length()};
    // The data is kept by value because the list only points to the live spectra; comparing
    // through the pointers would compare each spectrum with itself.
    const std::vector<TVect> unshifted = {list[0]->FData, list[1]->FData, list[2]->FData};
    f.ShiftTxt->setText("220");
    Click("Button1");
    ASSERT_FALSE(Messages().empty());
    // Every spectrum is checked before any changes; the message names the one that failed.
    EXPECT_EQ(Messages().back().text,
              "Spectra cannot be shifted right! (c: maximum at channel 210, target 220)");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]->FData, unshifted[i]) << i;
        EXPECT_FALSE(list[i]->FShifted) << i;
    }
    EXPECT_EQ(f.Memo3->toPlainText(), preview);
    EXPECT_EQ(f.CutLastSE->value(), 301);
    EXPECT_EQ(VisibleDialogs(f), 0);

    // The same for one spectrum.
    f.ShiftCB->setChecked(false);
    // No activated signal is sent here: the single shift goes by the current index of the list
    // alone.
    f.Spectra->setCurrentIndex(2);
    Click("Button1");
    EXPECT_EQ(Messages().back().text,
              "Spectra cannot be shifted right! (c: maximum at channel 210, target 220)");
    EXPECT_EQ(list[2]->FData, unshifted[2]);
    f.Spectra->setCurrentIndex(0);
    f.ShiftCB->setChecked(true);
    // 205 lies left of the three maxima, so each spectrum loses its own distance: 250 - 205 = 45,
    // 230 - 205 = 25 and 210 - 205 = 5.
    f.ShiftTxt->setText("205");
    Click("Button1");
    EXPECT_EQ(list[0]->FData.Length(), lengths[0] - 45);
    EXPECT_EQ(list[1]->FData.Length(), lengths[1] - 25);
    EXPECT_EQ(list[2]->FData.Length(), lengths[2] - 5);

    // Only the current spectrum, when "Shift all spectra" is off.
    f.ShiftCB->setChecked(false);
    // The first maximum now sits at 205, so a target of 185 drops another 20 channels there and
    // none elsewhere. Its length goes from 301 to 301 - 65 = 236, the shortest of the three, which
    // "Last channel" takes over.
    f.ShiftTxt->setText("185");
    Click("Button1");
    EXPECT_EQ(list[0]->FData.Length(), lengths[0] - 45 - 20);
    EXPECT_EQ(list[1]->FData.Length(), lengths[1] - 25);
    EXPECT_EQ(f.CutLastSE->value(), int(lengths[0] - 65));  // refreshed this time

    // A number followed by other characters is refused as a whole, not read as 2.
    f.ShiftTxt->setText("2x");
    Click("Button1");
    EXPECT_EQ(Messages().back().text, "'2x' is not a valid integer value");

    // A target below channel 1, in either mode: refused before any spectrum changes.
    const std::vector<TVect> before = {list[0]->FData, list[1]->FData, list[2]->FData};
    const bool wasShifted = list[2]->FShifted;
    for (bool all : {true, false}) {
        for (const char* channel : {"0", "-7"}) {
            f.ShiftCB->setChecked(all);
            f.ShiftTxt->setText(channel);
            // Counting the boxes before each click proves that every refusal shows one of its own;
            // the last text alone could be left over from the previous round.
            const std::size_t count = Messages().size();
            Click("Button1");
            ASSERT_EQ(Messages().size(), count + 1) << channel;
            EXPECT_EQ(Messages().back().text, "Channel index must be 1 or more");
            EXPECT_EQ(Messages().back().icon, PromptIcon::Error);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]->FData, before[i]) << channel;
        }
    }
    EXPECT_EQ(list[2]->FShifted, wasShifted);
    EXPECT_EQ(VisibleDialogs(f), 0);
}

// "Narrow to" cuts the end and "Remove" cuts the start, so only the second moves the maximum. The
// expected lengths build on each other through the test: 301, then 291, then 290 for the current
// spectrum.
TEST_F(Window, RemoveAndNarrowTrimTheSpectra) {
    OpenThree();
    TForm1& f = *FForm;
    const auto list = f.SpectraList();
    const double maximum = list[1]->FMaxPosition;

    Click("Button7");  // "Narrow to" the shortest length, which stays as it is
    for (TSpectrum* s : list) EXPECT_EQ(s->FData.Length(), 301u);
    // Only channels far behind the maximum may have gone, so its position holds to within
    // rounding.
    EXPECT_NEAR(list[1]->FMaxPosition, maximum, 1e-6);

    f.CutFirstTxt->setText("10");
    Click("Button2");
    for (TSpectrum* s : list) EXPECT_EQ(s->FData.Length(), 291u);
    // The tolerance is wider here because the search runs again on the trimmed data and need not
    // land exactly 10 channels lower.
    EXPECT_NEAR(list[1]->FMaxPosition, maximum - 10, 0.05);  // recomputed, not shifted
    EXPECT_EQ(f.CutLastSE->value(), 291);
    EXPECT_EQ(f.Chart1->PointCount(), 290);

    // With "Affect all spectra" off, only the current spectrum, the first, loses a channel.
    f.CutCB->setChecked(false);
    f.CutFirstTxt->setText("1");
    Click("Button2");
    EXPECT_EQ(list[0]->FData.Length(), 290u);
    EXPECT_EQ(list[1]->FData.Length(), 291u);

    f.CutFirstTxt->setText("one");
    Click("Button2");
    EXPECT_EQ(Messages().back().text, "'one' is not a valid integer value");
    EXPECT_EQ(list[0]->FData.Length(), 290u);
}

TEST_F(Window, TheConstantsBoxFoldsItsGroupAndMovesNewFileNames) {
    TForm1& f = *FForm;
    Click("IncludeConstantsCB");  // off
    EXPECT_EQ(f.ConstantsGB->height(), 38);
    EXPECT_EQ(f.NewFileGB->y(), 323 + 38 + 10);
    // The box itself must lie inside the 38 pixels that remain, or a folded group could not be
    // opened again.
    EXPECT_TRUE(f.IncludeConstantsCB->geometry().bottom() < 38);

    // Opened without constants: no titles, and the preview starts with the counts.
    OpenSpectra({WriteSpectrum("a.txt", 20, 10, "run 7")});
    EXPECT_TRUE(f.SpectraList()[0]->FTitle.empty());
    // Without constants, the file's own heading line comes first; once they are switched on, the
    // built title takes its place.
    EXPECT_EQ(PreviewLines(f)[0], "run 7");
    EXPECT_TRUE(PreviewLines(f)[1].startsWith('\t'));

    Click("IncludeConstantsCB");  // on again: titles are built
    EXPECT_EQ(f.ConstantsGB->height(), 398);  // with "Take the calibration and FWHM from each file"
    EXPECT_EQ(f.NewFileGB->y(), 323 + 398 + 10);
    // The title appears without opening the file again: the spectrum already loaded gets it when
    // the box is ticked.
    EXPECT_EQ(f.SpectraList()[0]->FTitle, "a 1");
    EXPECT_EQ(PreviewLines(f)[0], "a 1");
}

TEST_F(Window, GroupsAndRecognizeNamesSetTheSumTemplate) {
    TForm1& f = *FForm;
    Click("sumGroupsCB");
    EXPECT_FALSE(f.groupsSizePanel->isHidden());
    EXPECT_FALSE(f.autoReconCB->isHidden());
    // Several group sums share a root, so the template gains the counter to keep their names
    // apart.
    EXPECT_EQ(f.SumFileNameFormatTxt->text(), "[R]_[C]_sum.txt");
    Click("sumGroupsCB");
    EXPECT_TRUE(f.autoReconCB->isHidden());
    EXPECT_EQ(f.SumFileNameFormatTxt->text(), "[R]_sum.txt");

    Click("sumGroupsCB");
    Click("autoReconCB");
    Click("sumGroupsCB");  // off, but "Recognize names" stays ticked while hidden
    EXPECT_TRUE(f.autoReconCB->isHidden());
    EXPECT_TRUE(f.autoReconCB->isChecked());
    // Compare with the same click above: there "Recognize names" was not ticked and switching
    // "Groups" off took [C] away; here the hidden tick keeps it.
    EXPECT_EQ(f.SumFileNameFormatTxt->text(), "[R]_[C]_sum.txt");

    // An emptied spin edit reads as the minimum of its range, whatever it held before.
    f.groupsSizeSE->setValue(4);
    f.rootLengthSE->setValue(7);
    // Clears the line edit inside the spin box, as a user deleting the digits would. The settings
    // must then give 0 and 1, the minimums, and not the 4 and 7 set just before.
    for (QSpinBox* edit : {f.groupsSizeSE, f.rootLengthSE}) edit->findChild<QLineEdit*>()->clear();
    EXPECT_EQ(f.OutputSettings().FGroupsSize, 0);
    EXPECT_EQ(f.OutputSettings().FRootLength, 1);
}

// A token goes in at the caret, while the space is added at the end of the text. With "[N] [KV]"
// and the caret at 0, the [OT] button gives "[OT][N] [KV] ", not "[OT] [N] [KV]".
TEST_F(Window, TokenButtonsInsertTheirTokens) {
    struct Case {
        const char* edit;
        QString text;
        int caret;
        const char* button;
        QString expected;
    };
    const Case cases[] = {
        {"TitleFormatTxt", "[N]", 3, "KeyValueButton", "[N][KV] "},
        {"TitleFormatTxt", "[N] [KV]", 0, "TitleButton", "[OT][N] [KV] "},
        {"FileNameFormatTxt", "[N]_mod.txt", 10, "Button6", "[N]_mod.txt[C]  "},
        {"SumFileNameFormatTxt", "", 0, "Button8", "[R] "},
        {"FileNameFormatTxt", "xy", 0, "Button4", "[N]xy "},
    };
    for (const Case& c : cases) {
        auto* edit = Find<QLineEdit>(c.edit);
        edit->setText(c.text);
        // Must follow setText, which moves the caret to the end.
        edit->setCursorPosition(c.caret);
        Click(c.button);
        EXPECT_EQ(edit->text(), c.expected) << c.button;
        EXPECT_EQ(edit->cursorPosition(), c.expected.size()) << c.button;
    }

    // A selection is not replaced: the token goes in front of it, also after the click on the
    // button has taken the focus from the edit.
    QLineEdit* title = FForm->TitleFormatTxt;
    title->setText("[N] [KV]");
    // Selects the four characters from position 4, which is "[KV]"; the token lands at 4 and the
    // selected text survives behind it.
    title->setSelection(4, 4);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(title, &focusOut);
    Click("TitleButton");
    EXPECT_EQ(title->text(), "[N] [OT][KV] ");

    // The change reaches the spectra through FormatChange.
    OpenThree();
    FForm->TitleFormatTxt->setText("[N]");
    FForm->TitleFormatTxt->setCursorPosition(3);
    // The template becomes "[N][C] ", so the first file gives "a1 " and the third "c3 "; the
    // trailing space is part of the title.
    Click("Button5");
    EXPECT_EQ(FForm->currentTitleLbl->text(), "a1 ");
    EXPECT_EQ(FForm->SpectraList()[2]->FTitle, "c3 ");
}

// The window from the fixture is closed before the file is written, because closing stores its own
// list and would overwrite the values. The recorded prompts are cleared too, so that the check for
// no messages covers the second start only.
TEST_F(Window, TheCalibrationListIsReadAtShowAndWrittenAtDestroy) {
    Close();
    WriteFile("calibrations.res", Doubles({0.00637, 0.0063712345, 0.007}));
    FPrompts.asked.clear();
    Open();
    TForm1& f = *FForm;
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(f.calibrationCB->count(), 3);
    // The list shows five significant digits: 0.0063712345 becomes 0.0063712.
    EXPECT_EQ(f.calibrationCB->itemText(1), "0.0063712");
    EXPECT_EQ(f.calibrationCB->currentText(), "0.00637");

    // Typed but never picked from the list; closing must still store it, and in first place.
    f.calibrationCB->setEditText("0.008");
    Close();
    const auto stored = ReadDoubles(ReadFile(CalibrationsFile()));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], 0.008);
    EXPECT_EQ(stored[1], 0.00637);
    // What is stored is the text of the list entry, so the digits dropped for display are gone
    // from the file as well.
    EXPECT_EQ(stored[2], 0.0063712);
    EXPECT_EQ(stored[3], 0.007);
}

TEST_F(Window, HelpShowsTheManualThatShipsWithTheProgram) {
    Click("SpeedButton5");
    auto* help = FForm->findChild<THelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->Browser->documentTitle(), "Corvalen user manual");
    EXPECT_TRUE(help->Browser->toPlainText().contains("Group sums"));
    // A second click must not create another window; the count of children would be 2 if it did.
    Click("SpeedButton5");  // the same window again
    EXPECT_EQ(FForm->findChildren<THelpWindow*>().size(), 1);
}

// The files are read on the thread that runs the event loop, so the timer can fire only when the
// program processes events between files. What the timer sees is therefore proof that the display
// was served during the open.
TEST_F(Window, OpeningShowsProgressAndKeepsTheDisplayAlive) {
    QStringList files;
    for (int i = 0; i < 20; ++i)
        files << WriteSpectrum(QStringLiteral("s%1.txt").arg(i, 2, 10, QLatin1Char('0')), 1000, 500);
    // An interval of 0 makes each step repaint, so that no position is skipped. It is set on the
    // class and outlives this form, hence the return to 40 below for the tests that follow.
    TForm2::SetRepaintInterval(0);
    // A timer of the event loop keeps firing while the files are read: the windows repaint,
    // while the progress window, application modal, keeps the input.
    QList<int> positions;
    int maximum = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<TForm2*>(QApplication::activeModalWidget());
        // The timer may also fire when no progress window is up; those rounds are ignored.
        if (!progress) return;
        maximum = progress->ProgressBar1->maximum();
        // Several rounds can see the same position; only changes are recorded.
        if (positions.isEmpty() || positions.back() != progress->ProgressBar1->value())
            positions << progress->ProgressBar1->value();
    });
    timer.start();
    OpenSpectra(files);
    timer.stop();
    TForm2::SetRepaintInterval(40);
    EXPECT_EQ(FForm->Spectra->count(), files.size());
    EXPECT_EQ(maximum, files.size());
    QList<int> expected;
    // From 0 through 20, which is 21 positions for 20 files: both the empty and the full bar must
    // have been seen.
    for (int i = 0; i <= files.size(); ++i) expected << i;
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(VisibleDialogs(*FForm), 0);
}

}  // namespace
}  // namespace corvalen::ui::test

// "Open binaries" with its options dialog and the suggested range, the save commands with
// their questions, and the Qt prompts' own behaviour.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "WindowFixture.h"
#include "output/SaveRun.h"
#include "ui/PlotView.h"
#include "ui/QtPrompts.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

using Window = WindowTest;

// A binary spectrum: `leading` bytes of header, then 32-bit little-endian counts.
std::string BinarySpectrum(int leading, const std::vector<std::int32_t>& counts) {
    // The filler bytes are not 0, so header bytes taken for data would show up as large counts and
    // not pass as empty channels.
    std::string bytes(std::size_t(leading), '\x7f');
    for (std::int32_t c : counts) {
        // Shifting the unsigned value gives the low byte first whatever the host's byte order: a
        // count of 50 becomes the bytes 0x32, 0, 0, 0.
        const auto u = std::uint32_t(c);
        for (int b = 0; b < 4; ++b) bytes.push_back(char((u >> (8 * b)) & 0xff));
    }
    return bytes;
}

// 999 channels, 50 counts from channel first to channel last, 0 elsewhere.
std::vector<std::int32_t> Plateau(int first, int last) {
    // Channels count from 1 and the vector from 0, so Plateau(100, 899) fills the indices 99 to
    // 898. Nothing checks the range: first must be at least 1 and last at most 999.
    std::vector<std::int32_t> counts(999, 0);
    for (int k = first; k <= last; ++k) counts[std::size_t(k - 1)] = 50;
    return counts;
}

// Empties the stored dialog options, which outlive a wizard and would otherwise carry over from
// one test to the next. sync() writes the change out before another settings object reads the
// store.
void ClearBinaryOptions() {
    auto store = OpenBinaryOptions();
    store->clear();
    store->sync();
}

TEST_F(Window, OpenBinariesAsksForTheOptionsAndSuggestsARange) {
    ClearBinaryOptions();
    const QStringList files = {WriteFile("one.bin", BinarySpectrum(32, Plateau(1, 999))),
                               WriteFile("two.bin", BinarySpectrum(32, Plateau(100, 899)))};
    FPrompts.openFiles.push_back(files);
    // The callback plays the user while the dialog is up, and what it returns stands for the
    // dialog's result. Here the click on Button1 has already set that result.
    FPrompts.dialogs.push_back([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Open binary file");
        auto* spin = dialog.findChild<QSpinBox*>("leadingSE");
        EXPECT_FALSE(spin->isEnabled());
        dialog.findChild<QCheckBox*>("leadingCB")->click();
        EXPECT_TRUE(spin->isEnabled());
        // Must equal the header length given to BinarySpectrum above, or the counts would be read
        // from the wrong offset.
        spin->setValue(32);
        dialog.findChild<QPushButton*>("Button1")->click();
        return dialog.result();
    });
    Click("SpeedButton3");

    ASSERT_EQ(FPrompts.asked.size(), 3u);  // the calibration message, then these two
    EXPECT_EQ(FPrompts.asked[1].kind, "open");
    EXPECT_EQ(FPrompts.asked[2].kind, "dialog");
    TForm1& f = *FForm;
    ASSERT_EQ(f.Spectra->count(), 2);
    EXPECT_EQ(f.Spectra->itemText(1), "two");
    // 999 counts give a length of 1000, one element more than the file has channels.
    EXPECT_EQ(f.SpectraList()[1]->FData.Length(), 1000u);
    // Shows that the header was skipped. Read as data, its 32 bytes would make eight more counts,
    // the plateau would start eight places later and this element would be 0.
    EXPECT_EQ(f.SpectraList()[1]->FData[100], 50.0);
    EXPECT_EQ(f.Spectra->currentIndex(), 0);
    // The range comes from the file read last.
    EXPECT_EQ(f.CutFirstTxt->text(), "100");
    // The selected spectrum is one.bin, whose counts run from channel 1 to 999, so 100 and 899 can
    // only come from two.bin.
    EXPECT_EQ(f.CutLastSE->value(), 899);
    // A log axis leaves out the channels of count 0.
    EXPECT_EQ(f.Chart1->PointCount(), 999);

    // A settings object opened after the dialog sees what was stored. The trailing box was never
    // ticked, so both of its entries are 0.
    auto store = OpenBinaryOptions();
    EXPECT_EQ(store->value("leading").toInt(), 1);
    EXPECT_EQ(store->value("leadingV").toInt(), 32);
    EXPECT_EQ(store->value("trailing").toInt(), 0);
    EXPECT_EQ(store->value("trailingV").toInt(), 0);

    // Next time the dialog comes up as it was left; closing it with its close box still
    // reads the files with the counts it shows.
    FPrompts.openFiles.push_back({files[1]});
    FPrompts.dialogs.push_back([](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("leadingCB")->isChecked());
        EXPECT_EQ(dialog.findChild<QSpinBox*>("leadingSE")->value(), 32);
        return int(QDialog::Rejected);
    });
    Click("SpeedButton3");
    // Opening again replaces the two spectra of the first run and does not add to them.
    ASSERT_EQ(f.Spectra->count(), 1);
    // The value is 50 only if the stored 32 bytes were skipped, although the dialog returned
    // Rejected.
    EXPECT_EQ(f.SpectraList()[0]->FData[100], 50.0);
}

// Each wizard lives in a block of its own, so the store is examined after the wizard is gone.
// Three states of the store are tried: empty, cut short after "leadingV", and holding text where a
// number belongs.
TEST(BinaryWizard, StoresDefaultsOnFirstUseAndRepairsAPartialStore) {
    ClearBinaryOptions();
    ScriptedPrompts prompts;
    {
        TBinaryWizard wizard(nullptr, prompts);
        EXPECT_FALSE(wizard.leadingCB->isChecked());
        EXPECT_FALSE(wizard.leadingSE->isEnabled());
        EXPECT_FALSE(wizard.trailingSE->isEnabled());
        EXPECT_EQ(wizard.LeadingBytes(), 0);
    }
    auto store = OpenBinaryOptions();
    for (const char* name : {"leading", "trailing", "leadingV", "trailingV"}) {
        // A missing key also reads as 0 through toInt(), so only contains() shows that the default
        // was really written.
        EXPECT_TRUE(store->contains(name)) << name;
        EXPECT_EQ(store->value(name).toInt(), 0) << name;
    }

    // "leading" 1 and "leadingV" 32 but no "trailing": reading stops at "trailing".
    store->clear();
    store->setValue("leading", 1);
    store->setValue("leadingV", 32);
    store->sync();
    {
        TBinaryWizard wizard(nullptr, prompts);
        EXPECT_TRUE(wizard.leadingCB->isChecked());
        EXPECT_TRUE(wizard.leadingSE->isEnabled());
        // The tick is read before the stop at "trailing" and survives. The byte counts come after
        // it, so the stored 32 is not taken over and the spin edit shows 0.
        EXPECT_EQ(wizard.leadingSE->value(), 0);
        // An unticked box gives 0 whatever its spin edit shows.
        wizard.trailingSE->setValue(12);
        EXPECT_EQ(wizard.TrailingBytes(), 0);
        // An emptied spin edit counts 0.
        wizard.leadingSE->setValue(16);
        // The box is still ticked and held 16 a moment ago, so a leftover value would show up here
        // as 16.
        wizard.leadingSE->findChild<QLineEdit*>()->clear();
        EXPECT_EQ(wizard.LeadingBytes(), 0);
    }
    // The repair has written 0 over the stored 32. "trailingV" is 0 although the spin edit was set
    // to 12: changing a control without a click on Button1 stores nothing.
    store = OpenBinaryOptions();
    EXPECT_EQ(store->value("leading").toInt(), 1);
    EXPECT_EQ(store->value("leadingV").toInt(), 0);
    EXPECT_EQ(store->value("trailing").toInt(), 0);
    EXPECT_EQ(store->value("trailingV").toInt(), 0);

    store->setValue("trailingV", "many");  // not an integer: written back as well
    store->sync();
    { TBinaryWizard wizard(nullptr, prompts); }
    EXPECT_EQ(OpenBinaryOptions()->value("trailingV").toInt(), 0);
    // Defaults and repairs are made silently, with no message to the user.
    EXPECT_TRUE(prompts.asked.empty());
}

// Saves several times in one window, so each step starts from the files the earlier ones left. The
// order within a save is the length question, the directory chooser, then the questions about
// existing files.
TEST_F(Window, SaveSpectraAsksTheLengthQuestionThenWritesUnderOneOverwriteAnswer) {
    Click("saveModifiedBtn");
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().text, "There is no spectra to save");
    EXPECT_EQ(Messages().back().icon, PromptIcon::Warning);

    OpenThree();  // lengths 301, 401, 501
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString a = out + "/a_mod.txt", b = out + "/b_mod.txt", c = out + "/c_mod.txt";
    // Only b exists beforehand, so the first complete save has exactly one file to ask about.
    WriteFile("out/b_mod.txt", "old");

    // Cancel at the length question.
    FPrompts.answers = {PromptAnswer::Cancel};
    Click("saveModifiedBtn");
    ASSERT_GE(FPrompts.asked.size(), 2u);
    // The list of prompts holds messages too: the last entry is the notice of the abort, the one
    // before it the question. The size check above keeps the subtraction from wrapping below 0.
    const auto& question = FPrompts.asked[FPrompts.asked.size() - 2];
    EXPECT_EQ(question.kind, "yesnocancel");
    EXPECT_EQ(question.caption, "Corvalen");
    EXPECT_EQ(question.icon, PromptIcon::Question);
    EXPECT_TRUE(question.text.contains("minimum size of 301?"));
    EXPECT_EQ(Messages().back().text, "Saving has been aborted");
    EXPECT_EQ(Messages().back().icon, PromptIcon::Information);
    // The length question comes before the directory chooser, so a Cancel there ends the command
    // before a directory is asked for.
    EXPECT_EQ(FPrompts.Count("directory"), 0);

    // Keep the lengths, skip the existing file.
    FPrompts.answers = {PromptAnswer::No, PromptAnswer::No};
    FPrompts.directories = {out};
    // The scripted answers are used up in order: the first No goes to the length question, the
    // second to b_mod.txt.
    Click("saveModifiedBtn");
    // The count runs over the whole test, so the later checks of 2, 2 and 3 tell how many
    // questions each further save added.
    EXPECT_EQ(FPrompts.Count("replace"), 1);
    EXPECT_TRUE(FPrompts.asked.back().text.endsWith("b_mod.txt"));
    EXPECT_EQ(ReadFile(b), "old");
    // The number passed to substr is the length of the expected text, where \r\n counts as two
    // characters: 5 + 9 + 3 + 5 + 2 = 24.
    EXPECT_EQ(ReadFile(a).substr(0, 24), "a 1\r\n0.00637\r\n1\r\n0.3\r\n\t1");
    // A plain No leaves out one file only: c, which comes after b, is written and keeps its number
    // 3.
    EXPECT_EQ(ReadFile(c).substr(0, 7), "c 3\r\n0.");
    EXPECT_EQ(ReadFile(CalibrationsFile()).size(), 8u);  // stored before the files

    // No to All at the first existing file stops the batch.
    FPrompts.answers = {PromptAnswer::No, PromptAnswer::NoToAll};
    FPrompts.directories = {out};
    // a_mod.txt now exists from the save before, so the one question comes at a, and the answer to
    // it covers b as well.
    Click("saveModifiedBtn");
    EXPECT_EQ(FPrompts.Count("replace"), 2);
    EXPECT_EQ(ReadFile(b), "old");

    // Cancel in the directory chooser writes nothing.
    FPrompts.answers = {PromptAnswer::No};
    FPrompts.directories = {std::nullopt};
    Click("saveModifiedBtn");
    EXPECT_EQ(FPrompts.Count("replace"), 2);

    // Resize to the shortest, then Yes to All replaces everything after one question.
    FPrompts.answers = {PromptAnswer::Yes, PromptAnswer::YesToAll};
    FPrompts.directories = {out};
    Click("saveModifiedBtn");
    EXPECT_EQ(FPrompts.Count("replace"), 3);
    // The cut changes the spectra held by the window, not only the files written: those of 401 and
    // 501 are now 301 long too.
    for (TSpectrum* s : FForm->SpectraList()) EXPECT_EQ(s->FData.Length(), 301u);
    EXPECT_EQ(ReadFile(b).substr(0, 4), "b 2\r");
    EXPECT_EQ(FForm->CutLastSE->value(), 301);
}

// The names abcde1, abcde2 and ABCDE3 form one group, as case does not matter. With a group size
// of 2 its three members give a sum of two and a sum of one, and xyzab1 makes a group of its own.
TEST_F(Window, SaveSumsWritesOneFilePerGroupOrPartialSum) {
    OpenSpectra({WriteSpectrum("abcde1.txt", 200, 100), WriteSpectrum("abcde2.txt", 200, 100),
                 WriteSpectrum("xyzab1.txt", 200, 100), WriteSpectrum("ABCDE3.txt", 200, 100)});
    Click("sumGroupsCB");
    Click("autoReconCB");
    FForm->groupsSizeSE->setValue(2);
    const QString out = FDir.filePath("sums");
    ASSERT_TRUE(QDir().mkpath(out));
    FPrompts.directories = {out};
    Click("saveSumsBtn");
    EXPECT_EQ(FPrompts.Count("yesnocancel"), 0);  // equal lengths: no question
    EXPECT_EQ(QDir(out).entryList({"*_sum.txt"}, QDir::Files),
              QStringList({"abcde_1_sum.txt", "abcde_2_sum.txt", "xyzab_1_sum.txt"}));
    // One save leaves one record, however many sums it writes.
    EXPECT_EQ(QDir(out).entryList({"corvalen-record-*.json"}, QDir::Files).size(), 1);
    const std::string first = ReadFile(out + "/abcde_1_sum.txt");
    EXPECT_EQ(first.substr(0, 24), "abcde 2\r\n0.00637\r\n2\r\n0.3");
    EXPECT_NE(first.find("\r\n\t20\t20\t"), std::string::npos);  // two members summed
    // The third member is alone in the second partial sum, so its background stays at 10, where
    // the sum of two has 10 + 10 = 20.
    EXPECT_NE(ReadFile(out + "/abcde_2_sum.txt").find("\r\n\t10\t10\t"), std::string::npos);

    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::NoToAll};
    WriteFile("sums/abcde_1_sum.txt", "kept");
    // The three sums of the first save still exist, yet No to All at the first of them leaves a
    // single question.
    Click("saveSumsBtn");
    EXPECT_EQ(FPrompts.Count("replace"), 1);
    EXPECT_EQ(ReadFile(out + "/abcde_1_sum.txt"), "kept");
}

#ifdef CORVALEN_BATCH
// Names that differ in the case of a non-ASCII letter form one group in both programs, and the
// roots count characters: the window and the batch write the same files.
TEST_F(Window, SumsOfNamesWithUmlautsAreTheBatchProgramsSums) {
    const QStringList files = {WriteSpectrum(QStringLiteral("Äb1.txt"), 200, 100),
                               WriteSpectrum(QStringLiteral("äb2.txt"), 200, 100),
                               WriteSpectrum(QStringLiteral("Éc1.txt"), 200, 100),
                               WriteSpectrum(QStringLiteral("éc2.txt"), 200, 100),
                               WriteSpectrum(QStringLiteral("Σο1.txt"), 200, 100),
                               WriteSpectrum(QStringLiteral("σο2.txt"), 200, 100)};
    OpenSpectra(files);
    Click("sumGroupsCB");
    Click("autoReconCB");
    // The root is two characters but more than two bytes: "Äb" takes three in UTF-8. A count in
    // bytes would cut the root after the first letter and change the file names.
    FForm->rootLengthSE->setValue(2);
    const QString window = FDir.filePath("window"), batch = FDir.filePath("batch");
    ASSERT_TRUE(QDir().mkpath(window));
    FPrompts.directories = {window};
    Click("saveSumsBtn");

    // The options repeat the window's settings, and both programs must get the same ones for the
    // comparison to mean anything. The single quotes hold only for paths without an apostrophe.
    std::string command = std::string(CORVALEN_BATCH) + " --output '" + batch.toStdString() +
                          "' --sums --recognize-names --root-length 2";
    for (const QString& f : files) command += " '" + f.toStdString() + "'";
    // Standard input comes from /dev/null, so the program cannot wait for an answer and hang the
    // test.
    ASSERT_EQ(std::system((command + " 2>/dev/null </dev/null").c_str()), 0) << command;

    const QStringList names = QDir(window).entryList({"*_sum.txt"}, QDir::Files);  // beside the record
    EXPECT_EQ(names, QStringList({QStringLiteral("Äb_1_sum.txt"), QStringLiteral("Éc_1_sum.txt"),
                                  QStringLiteral("Σο_1_sum.txt")}));
    // This listing has no name filter, so it also shows that the batch run puts nothing but the
    // sums in its directory.
    EXPECT_EQ(QDir(batch).entryList(QDir::Files), names);
    for (const QString& name : names)
        EXPECT_EQ(ReadFile(window + "/" + name), ReadFile(batch + "/" + name)) << name.toStdString();
    // Equal files could both be wrong, so this checks that the two spectra of a pair were really
    // added.
    EXPECT_NE(ReadFile(window + "/" + names[0]).find("\r\n\t20\t20\t"), std::string::npos);
}
#endif

TEST(QtPrompts, ADirectoryThatDoesNotExistIsCreatedWithItsParentsOnYes) {
    QTemporaryDir dir;
    const QString nested = dir.filePath("p/q/r");
    QStringList questions;
    // Builds a callback that notes each question and gives a fixed answer. The inner lambda copies
    // yes, a parameter that is gone once answer returns, but refers to questions, which outlives
    // it.
    const auto answer = [&](bool yes) {
        return [&questions, yes](const QString& q) {
            questions << q;
            return yes;
        };
    };
    EXPECT_TRUE(AcceptDirectory(dir.path(), answer(true)));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(AcceptDirectory(nested, answer(false)));
    EXPECT_FALSE(QFileInfo::exists(nested));
    EXPECT_TRUE(AcceptDirectory(nested, answer(true)));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Two questions in all, one for the No and one for the Yes: the three missing levels p, q and
    // r are asked about together, and the existing directory not at all.
    EXPECT_EQ(questions, QStringList(2, "The specified directory does not exist. Create it?"));

    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    // A plain file stands at this path, so even a Yes cannot make it a directory. The refusal
    // comes with an error text.
    EXPECT_FALSE(AcceptDirectory(file.fileName(), answer(true), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(QtPrompts, TheDirectoryChooserTakesATypedNewDirectoryRelativeToItsStart) {
    QTemporaryDir dir;
    bool yes = false;
    int asked = 0;
    // The callback refers to yes and does not copy it, so the same open chooser can be refused
    // first and accepted later.
    TDirectoryChooser chooser(nullptr, dir.path(), [&](const QString&) {
        ++asked;
        return yes;
    });
    EXPECT_EQ(QDir::fromNativeSeparators(chooser.PathEdit->text()), QDir(dir.path()).absolutePath());
    chooser.PathEdit->setText("runs/2024/new");
    chooser.accept();  // No: the chooser stays open, nothing is made
    EXPECT_EQ(asked, 1);
    EXPECT_NE(chooser.result(), int(QDialog::Accepted));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("runs")));
    yes = true;
    chooser.accept();
    EXPECT_EQ(chooser.result(), int(QDialog::Accepted));
    // The typed path has no root, so it is taken from the start directory and not from the
    // program's working directory.
    EXPECT_EQ(chooser.ChosenDirectory(), QDir::cleanPath(dir.filePath("runs/2024/new")));
    EXPECT_TRUE(QFileInfo(dir.filePath("runs/2024/new")).isDir());
}

TEST(QtPrompts, TheReplaceQuestionHasFourButtonsAndTellsEscapeFromClose) {
    QtPrompts prompts;
    const auto answerWith = [](std::function<void(QMessageBox&)> act) {
        // ConfirmReplace blocks until its box is closed, so the action is queued beforehand. The
        // timer fires inside the box's own event loop, when the box is the active modal widget.
        QTimer::singleShot(0, [act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            act(*box);
        });
    };
    answerWith([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), "Confirm");
        EXPECT_EQ(box.text(), "/data/x.txt\nalready exists. Replace?");
        std::vector<QAbstractButton*> shown;
        for (auto* b : box.buttons())
            if (!b->isHidden()) shown.push_back(b);
        // The order of buttons() need not be the order on screen, so the visible ones are sorted
        // by their x position. That makes shown[3] the rightmost, Yes to All.
        std::sort(shown.begin(), shown.end(),
                  [](auto* l, auto* r) { return l->x() < r->x(); });
        QStringList texts;
        for (auto* b : shown) texts << b->text().remove('&');
        EXPECT_EQ(texts, QStringList({"Yes", "No", "No to All", "Yes to All"}));
        EXPECT_EQ(box.defaultButton()->text().remove('&'), "Yes");
        shown[3]->click();
    });
    EXPECT_EQ(prompts.ConfirmReplace(nullptr, "/data/x.txt"), PromptAnswer::YesToAll);

    answerWith([](QMessageBox& box) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
    });
    // Escape answers for this one file like the No button, while closing the box, tried next,
    // gives Cancel.
    EXPECT_EQ(prompts.ConfirmReplace(nullptr, "/data/x.txt"), PromptAnswer::No);

    answerWith([](QMessageBox& box) { box.close(); });
    EXPECT_EQ(prompts.ConfirmReplace(nullptr, "/data/x.txt"), PromptAnswer::Cancel);
}

TEST(QtPrompts, TheLengthQuestionKeepsItsLinesWhole) {
    // Its six lines, each on a line of its own in the box, not broken again by the box.
    QtPrompts prompts;
    // Both are set by the queued lambda while YesNoCancel blocks, so they may be captured by
    // reference and are ready once it returns.
    int widest = 0;
    int labelWidth = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Qt's own object name for the label that holds a message box's text.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        for (const QString& line : box->text().split('\n'))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        labelWidth = label->contentsRect().width();
        box->reject();
    });
    EXPECT_EQ(prompts.YesNoCancel(nullptr, "Corvalen", QString::fromStdString(LengthQuestionText(90)),
                                  PromptIcon::Question),
              PromptAnswer::Cancel);
    // Had the lambda measured nothing, both widths would be 0 and the comparison below would pass,
    // so this check must come with it.
    EXPECT_GT(widest, 0);
    EXPECT_GE(labelWidth, widest);
}

TEST_F(Window, ANegativeByteCountIsToldWithItsCause) {
    ClearBinaryOptions();
    FPrompts.openFiles.push_back({WriteFile("one.bin", BinarySpectrum(0, Plateau(1, 99)))});
    FPrompts.dialogs.push_back([](QDialog& dialog) {
        dialog.findChild<QCheckBox*>("trailingCB")->click();
        // setValue clamps to the spin edit's range, so -40 reaches the reader only because that
        // range goes below 0.
        dialog.findChild<QSpinBox*>("trailingSE")->setValue(-40);
        dialog.findChild<QPushButton*>("Button1")->click();
        return dialog.result();
    });
    Click("SpeedButton3");
    // After the message of the missing calibration list, the reader's notice with its cause.
    const auto shown = Messages();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, "Corvalen");
    EXPECT_EQ(shown[1].text.toStdString(),
              "Processing binary file failed! (trailing byte count -40 is negative)");
}

}  // namespace
}  // namespace corvalen::ui::test

// "Save session" and "Open session": the session file is the record; opening it reads the
// inputs again (each checked by its SHA-256) and replays the operations, giving the same spectra
// bit for bit with the window's settings of that session. The record of a save is replayed by
// corvalen-batch --replay to the same output bytes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>

#include "WindowFixture.h"
#include "ui/MaxForm.h"

namespace corvalen::ui::test {
namespace {

std::vector<std::string> Bits(const TForm1& f) {
    std::vector<std::string> all;
    for (const TSpectrum* s : f.SpectraList()) {
        std::string bits = s->FName + (s->FShifted ? "+" : "-") + s->FNewFileName + "|" + s->FTitle;
        bits.append(reinterpret_cast<const char*>(&s->FMaxPosition), sizeof(double));
        bits.append(reinterpret_cast<const char*>(s->FData.Data()), sizeof(double) * s->FData.Length());
        all.push_back(bits);
    }
    return all;
}

class SessionFile : public WindowTest {
protected:
    // Four spectra, a fit width, a shift, a trim taken back, a trim, and a review that drops c.
    void Work() {
        FFiles = {WriteSpectrum("a.txt", 400, 250), WriteSpectrum("b.txt", 420, 230),
                  WriteSpectrum("c.txt", 440, 215), WriteSpectrum("d.txt", 460, 240)};
        FForm->TitleFormatTxt->setText("[N] run [KV]");
        OpenSpectra(FFiles);
        FForm->FitWidthSE->setValue(30);
        FForm->ShiftTxt->setText("200");
        Click("Button1");
        FForm->CutFirstTxt->setText("7");
        Click("Button2");
        Click("undoBtn");
        FForm->CutFirstTxt->setText("4");
        FForm->CutCB->setChecked(false);
        FForm->Spectra->setCurrentIndex(1);
        Click("Button2");
        FPrompts.dialogs.push_back([](QDialog& dialog) {
            auto& form = dynamic_cast<TMaxiForm&>(dialog);
            form.FWorkList.erase(form.FWorkList.begin() + 2);
            return int(QDialog::Accepted);
        });
        Click("showMaxButton");
        ASSERT_EQ(FForm->SpectraList().size(), 3u);
    }
    QStringList FFiles;
};

TEST_F(SessionFile, ASavedSessionReopensToTheSameSpectraAndSettings) {
    Work();
    const auto worked = Bits(*FForm);
    // Controls no operation records: the shift's target and check box, the removal's count and
    // check box (set by Work), the alignment and shift mode.
    FForm->ShiftCB->setChecked(false);
    FForm->AlignTemplateAct->trigger();
    FForm->ShiftConserveAct->trigger();
    const QString session = FDir.filePath("session.json");
    FPrompts.saveFiles.push_back(session);
    Click("saveSessionBtn");
    ASSERT_TRUE(QFile::exists(session));

    Close();
    Open();
    // A window whose controls stand otherwise.
    FForm->AlignParabolaAct->trigger();
    FForm->ShiftFirstOrderAct->trigger();
    FForm->ShiftCB->setChecked(true);
    FForm->CutCB->setChecked(true);
    FForm->ShiftTxt->setText("220");
    FForm->CutFirstTxt->setText("0");
    FPrompts.openFiles.push_back({session});
    const std::size_t messages = Messages().size();
    Click("openSessionBtn");
    ASSERT_EQ(Messages().size(), messages) << Messages().back().text.toStdString();
    EXPECT_EQ(Bits(*FForm), worked);
    EXPECT_EQ(FForm->FitWidthSE->value(), 30);
    EXPECT_EQ(FForm->Numerics().FFitWidth, 30);
    EXPECT_EQ(FForm->TitleFormatTxt->text(), "[N] run [KV]");
    EXPECT_EQ(FForm->Spectra->currentIndex(), 0);
    EXPECT_EQ(FForm->ShiftTxt->text(), "200");
    EXPECT_EQ(FForm->CutFirstTxt->text(), "4");
    EXPECT_FALSE(FForm->ShiftCB->isChecked());
    EXPECT_FALSE(FForm->CutCB->isChecked());
    EXPECT_EQ(FForm->Alignment(), TAlignment::Template);
    EXPECT_EQ(FForm->ShiftMode(), TShiftMode::Conserve);
    // Its operations can be taken back as in the session saved: the review first.
    Click("undoBtn");
    EXPECT_EQ(FForm->SpectraList().size(), 4u);
}

TEST_F(SessionFile, AChangedOrMissingInputIsNamedAndNothingIsOpened) {
    Work();
    const QString session = FDir.filePath("session.json");
    FPrompts.saveFiles.push_back(session);
    Click("saveSessionBtn");
    WriteFile("b.txt", ReadFile(FFiles[1]) + "7\r\n");
    QFile::remove(FFiles[3]);
    OpenSpectra({WriteSpectrum("other.txt", 300, 150)});
    FPrompts.openFiles.push_back({session});
    Click("openSessionBtn");
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().text.toStdString(),
              "The session cannot be opened; its inputs are not as recorded:\n" +
                  FFiles[1].toStdString() + ": changed since the record (SHA-256 differs)\n" +
                  FFiles[3].toStdString() + ": missing");
    ASSERT_EQ(FForm->SpectraList().size(), 1u);
    EXPECT_EQ(FForm->SpectraList()[0]->FName, "other");
}

#ifdef CORVALEN_BATCH
TEST_F(SessionFile, TheRecordOfASaveIsReplayedByTheBatchToTheSameBytes) {
    Work();
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::Yes};  // cut to the shortest
    Click("saveModifiedBtn");
    const QStringList records = QDir(out).entryList({"corvalen-record-*.json"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const std::string record = (out + "/" + records[0]).toStdString();
    const std::string stdoutFile = FDir.filePath("replay.out").toStdString();
    const auto replay = [&](const std::string& extra) {
        const std::string command = std::string(CORVALEN_BATCH) + " --replay '" + record + "' " +
                                    extra + " >'" + stdoutFile + "' 2>/dev/null </dev/null";
        const int status = std::system(command.c_str());
        return WEXITSTATUS(status);
    };
    EXPECT_EQ(replay("--check"), 0);
    const std::string lines = ReadFile(QString::fromStdString(stdoutFile));
    EXPECT_EQ(lines, "same " + out.toStdString() + "/a_mod.txt\nsame " + out.toStdString() +
                         "/b_mod.txt\nsame " + out.toStdString() + "/d_mod.txt\n");
    const QString again = FDir.filePath("again");
    EXPECT_EQ(replay("--output '" + again.toStdString() + "'"), 0);
    for (const char* name : {"a_mod.txt", "b_mod.txt", "d_mod.txt"})
        EXPECT_EQ(ReadFile(again + "/" + name), ReadFile(out + "/" + name)) << name;
    WriteFile("a.txt", ReadFile(FFiles[0]) + "7\r\n");
    EXPECT_EQ(replay("--check"), 1);
}
#endif

}  // namespace
}  // namespace corvalen::ui::test

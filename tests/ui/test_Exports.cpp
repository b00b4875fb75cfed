// "Write as" and "Bin factor" in the window: the files of the chosen kind, the batch program's
// bytes, the kind kept between runs, and rebinning told and recorded.
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

// Drives the main window through its controls and checks what comes out: preview text, messages,
// saved files and the JSON record. Each test starts from settings without a stored "writeAs",
// picks a kind through Choose and reads the result from FForm, Messages or the folder handed to
// FPrompts. The comparison with the batch program is built only where CORVALEN_BATCH is defined,
// and runs that program through the shell.
class Exports : public WindowTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, so that the window does not start with a kind left by
        // an earlier run.
        OpenBinaryOptions()->remove(QStringLiteral("writeAs"));
        WindowTest::SetUp();
    }
    void TearDown() override { OpenBinaryOptions()->remove(QStringLiteral("writeAs")); }

    void Choose(const char* kind) {
        QComboBox* box = FForm->WriteAsCB;
        box->setCurrentIndex(box->findText(QString::fromLatin1(kind)));
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by
        // hand.
        emit box->activated(box->currentIndex());
    }
};

TEST_F(Exports, TheChosenKindIsPreviewedAndKept) {
    EXPECT_EQ(FForm->WriteAsCB->currentText(), "lt");
    OpenSpectra({WriteSpectrum("a.txt", 300, 150)});
    Choose("csv");
    const QStringList preview = FForm->Memo3->toPlainText().split('\n');
    // The header, ten channels and the closing "...".
    ASSERT_EQ(preview.size(), 12);
    EXPECT_EQ(preview[0], "channel,counts");
    EXPECT_EQ(preview[11], "...");
    Choose("palsfit");
    EXPECT_TRUE(FForm->Memo3->toPlainText().startsWith("a 1\n"));
    Close();
    Open();
    EXPECT_EQ(FForm->WriteAsCB->currentText(), "palsfit");
}

#ifdef CORVALEN_BATCH
TEST_F(Exports, RebinnedFilesOfAKindAreTheBatchProgramsFiles) {
    // 302 channels: rebinned by 3, the last two are left over.
    const QStringList files = {WriteSpectrum("a.txt", 302, 150), WriteSpectrum("b.txt", 302, 160)};
    OpenSpectra(files);
    Choose("two-column");
    FForm->BinFactorSE->setValue(3);
    // Both spectra lose channels, yet only one message may be added: it describes a and counts b
    // as "1 more".
    const std::size_t before = Messages().size();
    Click("RebinBtn");
    ASSERT_EQ(Messages().size(), before + 1);
    const QString told = Messages().back().text;
    EXPECT_TRUE(told.startsWith("a: rebinning by 3 dropped the last 2 channels (20 counts)")) << told.toStdString();
    EXPECT_TRUE(told.endsWith("(and 1 more spectra)")) << told.toStdString();
    // 302 / 3 gives 100 whole groups; element 0 of FData is no channel, hence 101.
    EXPECT_EQ(FForm->CurrentSpectrum().FData.Length(), 101u);

    const QString window = FDir.filePath("window"), batch = FDir.filePath("batch");
    ASSERT_TRUE(QDir().mkpath(window));
    FPrompts.directories = {window};
    Click("saveModifiedBtn");
    std::string command = std::string(CORVALEN_BATCH) + " --rebin 3 --write-as two-column --output '" +
                          batch.toStdString() + "'";
    for (const QString& f : files) command += " '" + f.toStdString() + "'";
    // With empty standard input the program cannot wait for an answer.
    ASSERT_EQ(std::system((command + " 2>/dev/null </dev/null").c_str()), 0) << command;
    const QStringList names = QDir(window).entryList({"*_mod.txt"}, QDir::Files);
    // Pins the names, so that the loop below cannot pass on an empty list.
    EXPECT_EQ(names, QStringList({"a_mod.txt", "b_mod.txt"}));
    for (const QString& name : names)
        EXPECT_EQ(ReadFile(window + "/" + name), ReadFile(batch + "/" + name)) << name.toStdString();
    // Three channels of 6.37 ps each.
    EXPECT_NE(ReadFile(window + "/a_mod.txt").find("# Channel-Resolution: 19.11ps"), std::string::npos);

    const QStringList records = QDir(window).entryList({"corvalen-record-*.json"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const auto doc = nlohmann::json::parse(ReadFile(window + "/" + records[0]));
    const auto& rebin = doc["inputs"][0]["operations"].back();
    EXPECT_EQ(rebin["operation"], "rebin");
    EXPECT_EQ(rebin["dropped_channels"], 2);
    // The dropped tail is recorded on its own and does not turn this false.
    EXPECT_EQ(rebin["totals_conserved"], true);
    EXPECT_EQ(doc["settings"]["write_as"], "two-column");
}
#endif

}  // namespace
}  // namespace corvalen::ui::test

// Key values that stay with their spectra after the review drops some: "Key values by the order
// opened", and the finding that tells when the default numbering moves them.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>

#include "WindowFixture.h"
#include "core/Checks.h"
#include "output/OutputSettings.h"
#include "output/Templates.h"
#include "ui/MaxForm.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

class KeyOrderTest : public WindowTest {
protected:
    void TearDown() override { OpenBinaryOptions()->remove(QStringLiteral("keysByOpenedOrder")); }
    // a, b, c opened; the review drops b.
    void OpenAndDropB() {
        OpenThree();
        FForm->TitleFormatTxt->setText(QStringLiteral("[N] k[KV] c[C]"));
        FForm->FileNameFormatTxt->setText(QStringLiteral("[N]_[C].txt"));
        FPrompts.dialogs.push_back([](QDialog& dialog) {
            auto& form = dynamic_cast<TMaxiForm&>(dialog);
            form.FWorkList.erase(form.FWorkList.begin() + 1);
            return int(QDialog::Accepted);
        });
        Click("showMaxButton");
        ASSERT_EQ(FForm->Spectra->count(), 2);
    }
    std::string SaveAndReadC(const char* folder) {
        const QString out = FDir.filePath(QString::fromLatin1(folder));
        EXPECT_TRUE(QDir().mkpath(out));
        FPrompts.directories = {out};
        FPrompts.answers = {PromptAnswer::No};  // keep the lengths as they are
        Click("saveModifiedBtn");
        const QStringList names = QDir(out).entryList({"c_*.txt"}, QDir::Files);
        EXPECT_EQ(names.size(), 1);
        return names.isEmpty() ? std::string() : names[0].toStdString() + "|" + ReadFile(out + "/" + names[0]).substr(0, 8);
    }
};

TEST_F(KeyOrderTest, ByDefaultTheListPlacesNumberTheFileAndAFindingSaysWhoMoved) {
    OpenAndDropB();
    EXPECT_FALSE(FForm->keysByOpenedCB->isChecked());
    // The file name was made at the open; the written title follows the place in the list now.
    EXPECT_EQ(SaveAndReadC("default"), "c_3.txt|c k2 c1\r");
    bool told = false;
    for (const TFinding& f : FForm->Findings())
        if (f.FCheck == TCheck::MovedKeyValues) {
            told = true;
            EXPECT_EQ(f.FText.substr(0, 36), "c now gets key value 2, opened as 3 ");
        }
    EXPECT_TRUE(told);
}

TEST_F(KeyOrderTest, ByTheOrderOpenedEverySpectrumKeepsItsNumbers) {
    OpenAndDropB();
    FForm->keysByOpenedCB->click();
    EXPECT_TRUE(OpenBinaryOptions()->value(QStringLiteral("keysByOpenedOrder")).toBool());
    EXPECT_EQ(SaveAndReadC("opened"), "c_3.txt|c k3 c2\r");
    for (const TFinding& f : FForm->Findings()) EXPECT_NE(f.FCheck, TCheck::MovedKeyValues);
    // The names made anew keep them too, and the preview of c shows its own key value.
    FForm->FileNameFormatTxt->setText(QStringLiteral("[N]-[KV].txt"));
    EXPECT_EQ(FForm->SpectraList()[1]->FNewFileName, "c-3.txt");
    FForm->Spectra->setCurrentIndex(1);
    FForm->RefreshControls();
    EXPECT_TRUE(FForm->Memo3->toPlainText().startsWith(QStringLiteral("c k3 c2\n0.00637\n3\n")));
    // The next window starts with the choice.
    Close();
    Open();
    EXPECT_TRUE(FForm->keysByOpenedCB->isChecked());
}

TEST(KeyIndices, FormatChangeAndTheMovedTextFollowTheIndicesGiven) {
    TSpectrum a, c, d;
    a.FName = "a";
    c.FName = "c";
    d.FName = "d";
    std::vector<TSpectrum*> list = {&a, &c, &d};
    TOutputSettings settings;
    settings.FTitleFormat = "[N] [KV] [C]";
    settings.FKeyInit = "10";
    settings.FKeyStep = "0.5";
    settings.FKeyIndices = {0, 2, 5};
    FormatChange(list, TFormatTarget::Title, settings);
    EXPECT_EQ(a.FTitle, "a 10 1");
    EXPECT_EQ(c.FTitle, "c 11 3");
    EXPECT_EQ(d.FTitle, "d 12.5 6");
    EXPECT_EQ(MovedKeyValueText(list, std::vector<std::size_t>{0, 2, 5}, settings),
              std::optional<std::string>("c now gets key value 10.5, opened as 11"));
    EXPECT_EQ(MovedKeyValueText(list, std::vector<std::size_t>{0, 1, 2}, settings), std::nullopt);
    settings.FKeyStep = "x";
    EXPECT_EQ(MovedKeyValueText(list, std::vector<std::size_t>{0, 2, 5}, settings), std::nullopt);
}

}  // namespace
}  // namespace corvalen::ui::test

namespace corvalen::ui::test {
namespace {

using ConstantsFromInput = WindowTest;

// "Take the calibration and FWHM from each file": the LT file's header constants in its preview
// and file, the typed ones for a file without, named by the checks; the choice is kept.
TEST_F(ConstantsFromInput, EachFileGetsItsOwnAndTheOthersAreNamed) {
    const QString own = WriteSpectrum("own.txt", 300, 150, "title\r\n0.05\r\n7\r\n0.27");
    const QString bare = WriteSpectrum("bare.txt", 300, 150);
    OpenSpectra({own, bare});
    EXPECT_FALSE(FForm->constantsFromInputCB->isChecked());
    EXPECT_TRUE(FForm->Memo3->toPlainText().startsWith(QStringLiteral("own 1\n0.00637\n1\n0.3\n")));
    FForm->constantsFromInputCB->click();
    EXPECT_TRUE(FForm->Memo3->toPlainText().startsWith(QStringLiteral("own 1\n0.05\n1\n0.27\n")))
        << FForm->Memo3->toPlainText().toStdString();
    bool named = false;
    for (const TFinding& f : FForm->Findings()) {
        EXPECT_NE(f.FCheck, TCheck::InputCalibration);
        if (f.FCheck == TCheck::TypedConstants) {
            named = true;
            EXPECT_EQ(f.FSpectra, std::vector<std::size_t>{1});
        }
    }
    EXPECT_TRUE(named);
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    FPrompts.directories = {out};
    Click("saveModifiedBtn");
    EXPECT_EQ(ReadFile(out + "/own_mod.txt").substr(0, 22), "own 1\r\n0.05\r\n1\r\n0.27\r\n");
    EXPECT_EQ(ReadFile(out + "/bare_mod.txt").substr(0, 25), "bare 2\r\n0.00637\r\n2\r\n0.3\r\n");
    Close();
    Open();
    EXPECT_TRUE(FForm->constantsFromInputCB->isChecked());
    FForm->constantsFromInputCB->click();
}

}  // namespace
}  // namespace corvalen::ui::test

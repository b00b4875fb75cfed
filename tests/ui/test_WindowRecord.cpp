// The record a save from the window writes beside its files: the inputs with their digests,
// every operation in the order done, the review's drops, the settings and each output file.
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"
#include "core/Version.h"
#include "output/DateTimeText.h"
#include "record/Sha256.h"
#include "ui/MaxForm.h"

namespace corvalen::ui::test {
namespace {

using nlohmann::json;

class WindowRecord : public WindowTest {
protected:
    void TearDown() override {
        // The setting outlives the window; the next test starts with the default again.
        if (FForm && !FForm->writeRecordCB->isChecked()) FForm->writeRecordCB->click();
    }
    QStringList Records(const QString& dir) const {
        return QDir(dir).entryList({"corvalen-record-*.json"}, QDir::Files, QDir::Name);
    }
    json Record(const QString& path) const { return json::parse(ReadFile(path)); }
    std::vector<std::string> Operations(const json& list) const {
        std::vector<std::string> names;
        for (const auto& o : list) names.push_back(o["operation"]);
        return names;
    }
};

TEST_F(WindowRecord, ASaveRecordsInputsOperationsDropsAndOutputs) {
    ASSERT_TRUE(FForm->writeRecordCB->isChecked());  // on by default
    const QStringList files = {WriteSpectrum("a.txt", 400, 250), WriteSpectrum("b.txt", 400, 230),
                               WriteSpectrum("c.txt", 400, 210)};
    OpenSpectra(files);
    FForm->ShiftTxt->setText("200");
    Click("Button1");
    FForm->CutFirstTxt->setText("3");
    Click("Button2");
    // The review drops b.
    FPrompts.dialogs.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TMaxiForm&>(dialog);
        form.FWorkList.erase(form.FWorkList.begin() + 1);
        return int(QDialog::Accepted);
    });
    Click("showMaxButton");
    ASSERT_EQ(FForm->SpectraList().size(), 2u);
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::Yes};  // the shifts left them of different lengths: cut
    const std::size_t before = Messages().size();
    Click("saveModifiedBtn");
    ASSERT_EQ(FPrompts.Count("yesnocancel"), 1);
    ASSERT_EQ(Messages().size(), before);

    const QStringList records = Records(out);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(QRegularExpression("^corvalen-record-\\d{8}-\\d{6}\\.json$").match(records[0]).hasMatch())
        << records[0].toStdString();
    const json doc = Record(out + "/" + records[0]);
    EXPECT_EQ(doc["program"], "corvalen");
    EXPECT_EQ(doc["version"], Version);
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_EQ(doc["settings"]["mode"], "spectra");
    EXPECT_EQ(doc["settings"]["output_directory"], out.toStdString());
    EXPECT_EQ(doc["settings"]["file_name_format"], "[N]_mod.txt");

    // Every input, the dropped one too, with its digest and what was done to it.
    ASSERT_EQ(doc["inputs"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const json& input = doc["inputs"][std::size_t(i)];
        EXPECT_EQ(input["path"], files[i].toStdString());
        EXPECT_EQ(input["sha256"], Sha256Hex(ReadFile(files[i])));
        EXPECT_EQ(input["kind"], "text");
        std::vector<std::string> expected = {"shift", "remove_channels"};
        if (i == 1) expected.push_back("drop");
        else if (i == 2) expected.push_back("resize");  // the longest of the two kept
        EXPECT_EQ(Operations(input["operations"]), expected) << i;
        EXPECT_EQ(input["loaded"]["channels"], 400);
        // What the file states, in the batch's keys.
        EXPECT_EQ(input["format"], "lt");
        for (const char* key : {"live_time", "real_time", "start", "input_calibration", "input_fwhm"})
            EXPECT_TRUE(input.contains(key) && input[key].is_null()) << key;
    }
    // The date and time of the tokens: the C library's formats, named as the batch names them.
    EXPECT_EQ(doc["settings"]["date_format"], "%x");
    EXPECT_EQ(doc["settings"]["time_format"], "%X");
    EXPECT_EQ(doc["settings"]["time_locale"], UserTimeLocaleName());
    EXPECT_EQ(doc["inputs"][0]["operations"][0]["target_channel"], 200);
    EXPECT_EQ(doc["inputs"][0]["operations"][1]["count"], 3);
    // The steps of the window in the order done.
    EXPECT_EQ(Operations(doc["operations"]),
              (std::vector<std::string>{"open", "shift", "remove_channels", "review", "resize", "save"}));
    EXPECT_EQ(doc["operations"][3]["dropped"], json::array({"b"}));
    EXPECT_EQ(doc["operations"][3]["kept"], 2);
    EXPECT_EQ(doc["operations"][4]["length"], doc["inputs"][0]["operations"][1]["channels"].get<int>() + 1);

    // Each output with the digest of its bytes and its input.
    ASSERT_EQ(doc["outputs"].size(), 2u);
    const char* names[] = {"a_mod.txt", "c_mod.txt"};
    for (std::size_t i = 0; i < 2; ++i) {
        const json& output = doc["outputs"][i];
        EXPECT_EQ(output["name"], names[i]);
        EXPECT_EQ(output["status"], "written");
        EXPECT_EQ(output["sha256"], Sha256Hex(ReadFile(out + "/" + names[i])));
        EXPECT_EQ(output["input"], files[i == 0 ? 0 : 2].toStdString());
    }
    EXPECT_EQ(doc["summary"], json({{"written", 2}, {"skipped", 0}, {"failed", 0}}));

    // A second save never replaces the first record; its record tells of both saves.
    const std::string first = ReadFile(out + "/" + records[0]);
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::YesToAll};
    Click("saveModifiedBtn");
    const QStringList both = Records(out);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(ReadFile(out + "/" + records[0]), first);
    const QString second = both[0] == records[0] ? both[1] : both[0];
    const json again = Record(out + "/" + second);
    EXPECT_EQ(Operations(again["operations"]),
              (std::vector<std::string>{"open", "shift", "remove_channels", "review", "resize", "save", "save"}));
    EXPECT_EQ(again["outputs"][0]["asked"], true);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(WindowRecord, TheSwitchIsRememberedAndAFailedSaveStillLeavesItsRecord) {
    OpenSpectra({WriteSpectrum("a.txt", 300, 150), WriteSpectrum("b.txt", 300, 150)});
    const QString out = FDir.filePath("out");
    const std::size_t before = Messages().size();
    ASSERT_TRUE(QDir().mkpath(out + "/b_mod.txt"));  // a folder where a file should go
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::Yes};  // replace it
    Click("saveModifiedBtn");
    ASSERT_EQ(Messages().size(), before + 1);  // the save's own error
    QStringList records = Records(out);
    ASSERT_EQ(records.size(), 1);
    const json doc = Record(out + "/" + records[0]);
    EXPECT_EQ(doc["outputs"][0]["status"], "written");
    EXPECT_EQ(doc["outputs"][1]["status"], "failed");
    EXPECT_TRUE(doc["outputs"][1]["sha256"].is_null());
    EXPECT_EQ(doc["error"]["file"], (out + "/b_mod.txt").toStdString());
    EXPECT_EQ(doc["error"]["message"], Messages().back().text.toStdString());

    // Switched off: no record, also in the next window.
    FForm->writeRecordCB->click();
    Close();
    Open();
    EXPECT_FALSE(FForm->writeRecordCB->isChecked());
    OpenSpectra({WriteSpectrum("c.txt", 300, 150)});
    const QString other = FDir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    FPrompts.directories = {other};
    Click("saveModifiedBtn");
    EXPECT_EQ(QDir(other).entryList(QDir::Files), QStringList{"c_mod.txt"});
}

}  // namespace
}  // namespace corvalen::ui::test

// One session under the window and corvalen-batch: the same operations through each give the
// same spectra bit for bit, the same findings and the same record of what was done to every
// input. (The Python module is held to the batch in tests/python.)
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "WindowFixture.h"

namespace corvalen::ui::test {
namespace {

using nlohmann::json;

#ifdef CORVALEN_BATCH
class FrontEnds : public WindowTest {};

TEST_F(FrontEnds, TheSameOperationsGiveTheSameSpectraFindingsAndRecord) {
    // Of one length, so that every finding of the batch's run still stands at its end (--info
    // lists them all); e's maximum lies far from the rest.
    const QStringList files = {WriteSpectrum("a.txt", 560, 250), WriteSpectrum("b.txt", 560, 232),
                               WriteSpectrum("c.txt", 560, 241), WriteSpectrum("d.txt", 560, 236),
                               WriteSpectrum("e.txt", 560, 300)};
    // The window: fit width 24, shift to 200, remove 6 leading channels, narrow to 401, save.
    FForm->FitWidthSE->setValue(24);
    OpenSpectra(files);
    FForm->ShiftTxt->setText("200");
    Click("Button1");
    FForm->CutFirstTxt->setText("6");
    Click("Button2");
    FForm->CutLastSE->setValue(401);
    Click("Button7");
    const QString window = FDir.filePath("window");
    ASSERT_TRUE(QDir().mkpath(window));
    FPrompts.directories = {window};
    Click("saveModifiedBtn");
    const QStringList records = QDir(window).entryList({"corvalen-record-*.json"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const json windowRecord = json::parse(ReadFile(window + "/" + records[0]));

    // The batch, with the window's settings.
    const QString batch = FDir.filePath("batch");
    const std::string recordPath = FDir.filePath("batch.json").toStdString();
    const std::string infoPath = FDir.filePath("info.jsonl").toStdString();
    std::string command = std::string(CORVALEN_BATCH) +
                          " --fit-width 24 --shift-to 200 --remove-leading 6 --narrow-to 401"
                          " --info --data --calibration '" +
                          FForm->calibrationCB->currentText().toStdString() + "' --output '" +
                          batch.toStdString() + "' --record '" + recordPath + "'";
    for (const QString& f : files) command += " '" + f.toStdString() + "'";
    ASSERT_EQ(std::system((command + " >'" + infoPath + "' 2>/dev/null </dev/null").c_str()), 0)
        << command;
    const json batchRecord = json::parse(ReadFile(QString::fromStdString(recordPath)));

    // The spectra, bit for bit: every value and maximum as the batch prints them (the shortest
    // text that reads back to the same double).
    std::istringstream info(ReadFile(QString::fromStdString(infoPath)));
    const auto list = FForm->SpectraList();
    std::set<std::string> batchFindings, windowFindings;
    std::size_t i = 0;
    for (std::string line; std::getline(info, line); ++i) {
        ASSERT_LT(i, list.size());
        const json spectrum = json::parse(line);
        // The findings of the run, with each spectrum they name.
        for (const auto& f : spectrum.value("checks", json::array())) batchFindings.insert(f["text"]);
        EXPECT_EQ(spectrum["max_position"].get<double>(), list[i]->FMaxPosition) << i;
        const auto data = spectrum["data"].get<std::vector<double>>();
        ASSERT_EQ(data.size(), list[i]->FData.Length()) << i;
        for (std::size_t k = 0; k < data.size(); ++k)
            ASSERT_EQ(data[k], list[i]->FData[k]) << i << " at " << k;
    }
    EXPECT_EQ(i, list.size());

    // The findings: what the window shows is what the batch finds at the end of the run.
    for (const TFinding& f : FForm->Findings()) windowFindings.insert(f.FText);
    EXPECT_FALSE(windowFindings.empty());
    EXPECT_EQ(windowFindings, batchFindings);

    // The record: every input with its digest and the same operations, step by step.
    ASSERT_EQ(windowRecord["inputs"].size(), batchRecord["inputs"].size());
    for (std::size_t k = 0; k < batchRecord["inputs"].size(); ++k) {
        const json& w = windowRecord["inputs"][k];
        const json& b = batchRecord["inputs"][k];
        EXPECT_EQ(w["path"], b["path"]);
        EXPECT_EQ(w["sha256"], b["sha256"]);
        EXPECT_EQ(w["loaded"], b["loaded"]) << k;
        EXPECT_EQ(w["operations"], b["operations"]) << k;
    }
    // And the files written.
    ASSERT_EQ(windowRecord["outputs"].size(), batchRecord["outputs"].size());
    for (std::size_t k = 0; k < batchRecord["outputs"].size(); ++k)
        EXPECT_EQ(windowRecord["outputs"][k]["sha256"], batchRecord["outputs"][k]["sha256"]) << k;
}
#endif

}  // namespace
}  // namespace corvalen::ui::test

// The main window's fit width (Shift group, kept between runs) and its "Checks" line and list.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "WindowFixture.h"
#include "core/TNumerics.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui::test {
namespace {

class ChecksTest : public WindowTest {
protected:
    void TearDown() override { OpenBinaryOptions()->remove(QStringLiteral("fitWidth")); }

    // A text spectrum with a Gaussian peak of the given sigma over a background of 40.
    QString Peak(const QString& name, int channels, double centre, double sigma, double height = 9000) {
        std::string text;
        for (int k = 1; k <= channels; ++k) {
            const double d = (k - centre) / sigma;
            text += std::to_string(std::lround(40 + height * std::exp(-0.5 * d * d)));
            text += k % 10 == 0 ? "\r\n" : "\t";
        }
        return WriteFile(name, text);
    }
    QStringList Narrow(int count) {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << Peak(QStringLiteral("n%1.txt").arg(i), 400, 200 + 0.3 * i, 3.0);
        return files;
    }
    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < FForm->ChecksList->count(); ++i) items << FForm->ChecksList->item(i)->text();
        return items;
    }
};

QRect In(QWidget* w, QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

TEST_F(ChecksTest, FitWidthStandsInTheShiftGroupWithoutMovingAnything) {
    TForm1& f = *FForm;
    EXPECT_EQ(f.FitWidthSE->value(), FitWidth);
    EXPECT_EQ(f.FitWidthSE->minimum(), MinFitWidth);
    EXPECT_EQ(f.FitWidthSE->maximum(), MaxFitWidth);
    EXPECT_EQ(f.FitWidthSE->singleStep(), 2);
    EXPECT_EQ(f.Numerics().FFitWidth, FitWidth);
    EXPECT_FALSE(f.ColumnInTwo());
    EXPECT_EQ(f.ShiftGB->geometry(), QRect(12, 8, 273, 77));

    // Every control of the group inside it, none over another, every caption whole.
    QWidget* group = f.ShiftGB;
    const QRect inside = group->contentsRect();
    QWidget* label = f.findChild<QWidget*>(QStringLiteral("FitWidthLbl"));
    ASSERT_NE(label, nullptr);
    const std::vector<QWidget*> controls = {f.Memo1, f.ShiftTxt->parentWidget(), f.Button1, f.ShiftCB, label,
                                            f.FitWidthSE};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(inside.contains(In(controls[i], group))) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(In(controls[i], group).intersects(In(controls[j], group))) << i << " " << j;
    }
    EXPECT_GE(f.ShiftCB->width(), f.ShiftCB->sizeHint().width());
    EXPECT_GE(label->width(), label->sizeHint().width());
    // The fit width keeps to the row of "Shift all spectra", which is no taller than its check box.
    EXPECT_EQ(f.ShiftCB->height(), f.ShiftCB->sizeHint().height());
    EXPECT_GE(In(f.FitWidthSE, group).top(), In(f.ShiftCB, group).top());
    EXPECT_LE(In(f.FitWidthSE, group).bottom(), In(f.ShiftCB, group).bottom());
}

TEST_F(ChecksTest, FitWidthServesEveryMaximumSearchAndIsKept) {
    const QString narrow = Peak("narrow.txt", 400, 200.3, 2.5, 10000);
    OpenSpectra({narrow});
    const double wide = FForm->SpectraList()[0]->FMaxPosition;
    {
        TNumerics numerics;  // the default width gives today's result, bit for bit
        const TSpectrum reference(narrow.toStdString(), TFileKind::Text, 0, 0, numerics, SilentNotices());
        EXPECT_EQ(std::memcmp(&reference.FMaxPosition, &wide, sizeof wide), 0);
    }

    FForm->FitWidthSE->setValue(8);
    EXPECT_EQ(FForm->Numerics().FFitWidth, 8);
    EXPECT_EQ(OpenBinaryOptions()->value(QStringLiteral("fitWidth")).toInt(), 8);
    // The spectra loaded that are not shifted get the maximum of the new width, as a new open
    // gives it, and the line under the list shows it.
    const double refitted = FForm->SpectraList()[0]->FMaxPosition;
    EXPECT_NEAR(refitted, 200.3, 0.1);
    EXPECT_GT(std::fabs(wide - 200.3), 0.1);
    EXPECT_TRUE(FForm->spectrumInfoLbl->text().contains(
        QStringLiteral("maximum ") + QString::number(refitted, 'f', 2)));
    OpenSpectra({narrow});
    const double opened = FForm->SpectraList()[0]->FMaxPosition;
    EXPECT_EQ(std::memcmp(&opened, &refitted, sizeof opened), 0);

    // An odd width typed is taken down to the even one below when the edit is left.
    QSpinBox* edit = FForm->FitWidthSE;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "17");
    EXPECT_EQ(edit->value(), 8);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->value(), 16);
    EXPECT_EQ(FForm->Numerics().FFitWidth, 16);

    // The next window starts with the kept width; one that is not an even width in range is not taken.
    FForm->FitWidthSE->setValue(20);
    Close();
    Open();
    EXPECT_EQ(FForm->FitWidthSE->value(), 20);
    EXPECT_EQ(FForm->Numerics().FFitWidth, 20);
    for (const char* stored : {"21", "2", "1002", "wide"}) {
        Close();
        OpenBinaryOptions()->setValue(QStringLiteral("fitWidth"), QString::fromLatin1(stored));
        Open();
        EXPECT_EQ(FForm->FitWidthSE->value(), FitWidth) << stored;
    }
}

TEST_F(ChecksTest, TheChecksFollowOpenShiftTrimReviewAndSave) {
    TForm1& f = *FForm;
    const QSize size = f.size();
    EXPECT_EQ(f.ChecksBtn->text(), "Checks");
    OpenSpectra(Narrow(5));
    ASSERT_EQ(f.Findings().size(), 1u);
    EXPECT_EQ(f.Findings()[0].FCheck, TCheck::WideFitWindow);
    EXPECT_TRUE(f.ChecksBtn->text().startsWith(
        QString::fromUtf8("Checks: 1 finding \u2013 the fit window of 61 channels is much wider")))
        << f.ChecksBtn->text().toStdString();
    EXPECT_FALSE(f.ChecksList->isVisible());
    f.ChecksBtn->click();
    EXPECT_TRUE(f.ChecksList->isVisible());
    EXPECT_EQ(Items(), QStringList{QString::fromStdString(f.Findings()[0].FText)});
    EXPECT_TRUE(f.Chart1->geometry().contains(f.ChecksList->geometry()));
    EXPECT_EQ(f.size(), size);

    // A width of about twice the FWHM: nothing to say.
    f.FitWidthSE->setValue(14);
    EXPECT_EQ(Items(), QStringList{});
    EXPECT_EQ(f.ChecksBtn->text(), "Checks: nothing found");
    f.FitWidthSE->setValue(60);

    // Trimming the first five channels of the current spectrum only: its maximum moves five
    // channels away from the others', and the lengths differ.
    f.CutCB->setChecked(false);
    f.CutFirstTxt->setText("5");
    Click("Button2");
    ASSERT_EQ(f.Findings().size(), 3u);
    EXPECT_EQ(f.Findings()[1].FCheck, TCheck::MaximumPositions);
    EXPECT_EQ(f.Findings()[1].FSpectra, std::vector<std::size_t>{0});
    EXPECT_EQ(f.Findings()[2].FCheck, TCheck::Lengths);
    EXPECT_EQ(Items().size(), 3);

    // The review drops the trimmed one: the lengths agree again.
    FPrompts.dialogs.push_back([](QDialog& dialog) {
        auto& form = dynamic_cast<TMaxiForm&>(dialog);
        form.FWorkList.erase(form.FWorkList.begin());
        return int(QDialog::Accepted);
    });
    Click("showMaxButton");
    ASSERT_EQ(f.Spectra->count(), 4);
    // The lengths agree; the spectra after the dropped one would be written with its key value.
    ASSERT_EQ(f.Findings().size(), 2u);
    EXPECT_EQ(f.Findings()[0].FCheck, TCheck::WideFitWindow);
    EXPECT_EQ(f.Findings()[1].FCheck, TCheck::MovedKeyValues);
    EXPECT_EQ(f.Findings()[1].FSpectra, std::vector<std::size_t>{0});
    EXPECT_EQ(f.Findings()[1].FText.substr(0, 36), "n1 now gets key value 1, opened as 2");
    // By the order opened nothing moves.
    f.keysByOpenedCB->click();
    ASSERT_EQ(f.Findings().size(), 1u);
    f.keysByOpenedCB->click();
    f.keysByOpenedCB->click();

    // The shift of one spectrum leaves lengths that differ; the save tells it before asking.
    f.ShiftCB->setChecked(false);
    f.ShiftTxt->setText("150");
    Click("Button1");
    ASSERT_EQ(f.Findings().back().FCheck, TCheck::Lengths);
    f.FitWidthSE->setValue(14);
    ASSERT_EQ(f.Findings().size(), 1u);
    FPrompts.answers.push_back(PromptAnswer::Cancel);
    Click("saveModifiedBtn");
    EXPECT_EQ(FPrompts.Count("yesnocancel"), 1);  // the length question is still asked
    EXPECT_EQ(Items().size(), 1);

    // The constants are compared while they are written.
    EXPECT_TRUE(f.CheckSettings().FIncludeConstants);
    EXPECT_EQ(f.CheckSettings().FCalibration, "0.00637");
    EXPECT_EQ(f.CheckSettings().FFwhm, "0.3");
    Click("IncludeConstantsCB");
    EXPECT_FALSE(f.CheckSettings().FIncludeConstants);
    f.keysByOpenedCB->click();  // the choice is kept: back to the default for the next window
    EXPECT_FALSE(OpenBinaryOptions()->value(QStringLiteral("keysByOpenedOrder")).toBool());
}

// The window's checks read the files back as a save would write them, and name what the reader
// found doubtful; a calibration that is no number refuses the save, which writes nothing.
TEST_F(ChecksTest, ReadBackAndReadingFindingsAndConstantsThatAreNoNumbers) {
    TForm1& f = *FForm;
    const QString numbered = Peak(QStringLiteral("001.txt"), 400, 200, 15);
    const QString comma = WriteFile(QStringLiteral("comma.txt"), "1 2\r\n3 4,5\r\n5 6 7 8 9 10\r\n");
    OpenSpectra({numbered, comma});
    QStringList texts;
    for (const TFinding& finding : f.Findings()) texts << QString::fromStdString(finding.FText);
    EXPECT_TRUE(texts.contains("comma.txt: line 2 ('4,5') read as the title: a channel may be missing")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("the file of 001 would not read back as written: the title '001 1' would be lost; 2 more channels"))
        << texts.join("|").toStdString();

    f.calibrationCB->setEditText(QStringLiteral("0,05"));
    const std::filesystem::path out = std::filesystem::path(FDir.path().toStdString()) / "out";
    std::filesystem::create_directories(out);
    FPrompts.directories.push_back(QString::fromStdString(out.string()));
    FPrompts.answers.push_back(PromptAnswer::No);  // the lengths stay as they are
    Click("saveModifiedBtn");
    EXPECT_EQ(Messages().back().text, "the calibration '0,05' is not a number");
    for (const auto& entry : std::filesystem::directory_iterator(out))  // the record of the attempt alone
        EXPECT_EQ(entry.path().filename().string().rfind("corvalen-record-", 0), 0u) << entry.path();
}

// A window record tells the fit width of the open and every change of it, and the findings told
// before the save.
TEST_F(ChecksTest, TheWindowRecordCarriesTheFitWidthAndTheChecks) {
    const QStringList files = Narrow(5);
    OpenSpectra(files);
    FForm->FitWidthSE->setValue(58);
    FForm->FitWidthSE->setValue(56);  // one change right after another: one step
    FForm->ShiftTxt->setText("150");
    Click("Button1");
    const QString out = FDir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    FPrompts.directories = {out};
    FPrompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    Click("saveModifiedBtn");
    const QStringList records = QDir(out).entryList({"corvalen-record-*.json"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const auto doc = nlohmann::json::parse(ReadFile(out + "/" + records[0]));
    const auto& operations = doc["operations"];
    ASSERT_GE(operations.size(), 3u);
    EXPECT_EQ(operations[0]["operation"], "open");
    EXPECT_EQ(operations[0]["fit_width"], 60);
    EXPECT_EQ(operations[1], nlohmann::json({{"operation", "fit_width"}, {"fit_width", 56}}));
    EXPECT_EQ(operations[2]["operation"], "shift");
    EXPECT_EQ(doc["settings"]["fit_width"], 56);
    ASSERT_FALSE(doc["checks"].empty());
    const auto& wide = doc["checks"][0];
    EXPECT_EQ(wide["after"], "save");
    EXPECT_EQ(wide["check"], "wide_fit_window");
    EXPECT_EQ(wide["text"], FForm->Findings()[0].FText);
    ASSERT_EQ(wide["inputs"].size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wide["inputs"][std::size_t(i)], files[i].toStdString());
}

// After a rebinning of every spectrum the checks judge with the width advised for the coarser
// channels, as the batch's do: a peak that suits the typed window gives no wide-window finding
// once its channels are four times as wide. A rebinning of one spectrum keeps the typed width.
TEST_F(ChecksTest, AfterARebinningTheChecksJudgeWithTheAdvisedWidth) {
    TForm1& f = *FForm;
    auto has = [&](TCheck check) {
        for (const auto& finding : f.Findings())
            if (finding.FCheck == check) return true;
        return false;
    };
    QStringList files;
    for (int i = 0; i < 3; ++i) files << Peak(QStringLiteral("w%1.txt").arg(i), 400, 200 + 0.3 * i, 12.0);
    OpenSpectra(files);
    ASSERT_FALSE(has(TCheck::WideFitWindow)) << f.ChecksBtn->text().toStdString();
    f.BinFactorSE->setValue(4);

    f.CutCB->setChecked(false);  // the current spectrum only
    Click("RebinBtn");
    EXPECT_TRUE(has(TCheck::WideFitWindow)) << f.ChecksBtn->text().toStdString();
    Click("undoBtn");
    EXPECT_FALSE(has(TCheck::WideFitWindow));

    f.CutCB->setChecked(true);  // every spectrum
    Click("RebinBtn");
    ASSERT_EQ(f.SpectraList().front()->FBinning, 4);
    EXPECT_FALSE(has(TCheck::WideFitWindow)) << f.ChecksBtn->text().toStdString();
}

// The measured LT files: the wide window, the calibration and FWHM of their headers against the
// defaults typed, after a shift to 30 the counts below zero, and with a width of 16 no wide window.
TEST_F(ChecksTest, MeasuredLifetimeSpectra) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << QString::fromStdString((dir / ("CPI_A_00" + std::to_string(i) + ".dat")).string());
    TForm1& f = *FForm;
    OpenSpectra(files);
    auto has = [&](TCheck check) {
        for (const auto& finding : f.Findings())
            if (finding.FCheck == check) return true;
        return false;
    };
    EXPECT_TRUE(has(TCheck::WideFitWindow));
    EXPECT_TRUE(has(TCheck::InputCalibration));
    EXPECT_TRUE(has(TCheck::InputFwhm));
    f.ShiftTxt->setText("30");
    Click("Button1");
    EXPECT_TRUE(has(TCheck::NegativeCounts));

    f.FitWidthSE->setValue(16);
    OpenSpectra(files);
    EXPECT_FALSE(has(TCheck::WideFitWindow));
    for (const TSpectrum* s : f.SpectraList()) EXPECT_NEAR(s->FMaxPosition, 24.0, 1.5);
}

}  // namespace
}  // namespace corvalen::ui::test

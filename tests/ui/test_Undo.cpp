// Undo and redo in the window: the tool bar's buttons and keys step through shift, trims,
// review drops and fit-width changes, and give the spectra of before bit for bit.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "WindowFixture.h"

namespace corvalen::ui::test {
namespace {

std::vector<TVect> Data(const TForm1& f) {
    std::vector<TVect> data;
    for (const TSpectrum* s : f.SpectraList()) data.push_back(s->FData);
    return data;
}

std::vector<double> Maxima(const TForm1& f) {
    std::vector<double> maxima;
    for (const TSpectrum* s : f.SpectraList()) maxima.push_back(s->FMaxPosition);
    return maxima;
}

class Undo : public WindowTest {};

TEST_F(Undo, ButtonsAndKeysStepThroughShiftTrimAndFitWidth) {
    OpenThree();
    TForm1& f = *FForm;
    // The keys are shortcuts of the window (in a text field they take back the typing there,
    // as fields do).
    const auto press = [&f](QKeyCombination keys) {
        int found = 0;
        for (QShortcut* shortcut : f.findChildren<QShortcut*>()) {
            if (shortcut->key() != QKeySequence(keys)) continue;
            ++found;
            emit shortcut->activated();
        }
        EXPECT_EQ(found, 1) << QKeySequence(keys).toString().toStdString();
    };
    auto* undo = Find<QToolButton>("undoBtn");
    auto* redo = Find<QToolButton>("redoBtn");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(redo->toolTip(), "Redo (Ctrl+Shift+Z)");
    EXPECT_EQ(Find<QToolButton>("openSessionBtn")->toolTip(), "Open session (Ctrl+Shift+O)");
    // The new buttons leave the tool bar its captions and icons at a width of 797 (the window
    // starts at the size the screen gives it, 784 on the test's screen of 800).
    f.resize(797, 680);
    EXPECT_EQ(f.SpeedButton1->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    const auto opened = Data(f);
    const auto openedMaxima = Maxima(f);
    f.FitWidthSE->setValue(20);
    const auto refitted = Maxima(f);
    EXPECT_NE(refitted, openedMaxima);
    f.ShiftTxt->setText("200");
    Click("Button1");
    const auto shifted = Data(f);
    EXPECT_NE(shifted, opened);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->toolTip(), "Undo shift (Ctrl+Z)");

    press(Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(Data(f), opened);
    EXPECT_EQ(Maxima(f), refitted);
    EXPECT_EQ(f.CutLastSE->value(), 301);  // the display follows
    EXPECT_EQ(redo->toolTip(), "Redo shift (Ctrl+Shift+Z)");
    Click("undoBtn");
    EXPECT_EQ(Maxima(f), openedMaxima);
    EXPECT_EQ(f.FitWidthSE->value(), 60);
    EXPECT_EQ(f.Numerics().FFitWidth, 60);
    EXPECT_FALSE(undo->isEnabled());

    press(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    EXPECT_EQ(f.FitWidthSE->value(), 20);
    Click("redoBtn");
    EXPECT_EQ(Data(f), shifted);
    EXPECT_FALSE(redo->isEnabled());

    // A trim is undone likewise; the record tells what was undone.
    f.CutFirstTxt->setText("10");
    Click("Button2");
    Click("undoBtn");
    EXPECT_EQ(Data(f), shifted);
    const TJson& last = f.SessionRecord().Steps().back();
    EXPECT_EQ(last, TJson({{"operation", "undo"}, {"of", "remove_channels"}}));
}

}  // namespace
}  // namespace corvalen::ui::test

// "Show maxima" from the main window: the review's list replaces the window's on "Ok" only.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "WindowFixture.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"
#include <qcustomplot.h>

namespace corvalen::ui::test {
namespace {

// Opens five spectra of equal length whose peaks lie 10 apart, so that a frame over a span of
// positions picks out known ones. FBefore keeps the window's pointers from before the review, to
// tell whether the same objects are still there afterwards and in which order.
class ShowMaximaTest : public WindowTest {
protected:
    // Five spectra a..e with their peaks at 250, 230, 210, 240 and 220.
    void OpenFive() {
        OpenSpectra({WriteSpectrum("a.txt", 400, 250), WriteSpectrum("b.txt", 400, 230),
                     WriteSpectrum("c.txt", 400, 210), WriteSpectrum("d.txt", 400, 240),
                     WriteSpectrum("e.txt", 400, 220)});
        ASSERT_EQ(FForm->Spectra->count(), 5);
        FBefore = FForm->SpectraList();
    }
    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < FForm->Spectra->count(); ++i) texts << FForm->Spectra->itemText(i);
        return texts;
    }
    std::vector<TSpectrum*> FBefore;
};

// The review as the user works it: shown, a frame around low..high over the whole width, Delete,
// then the button `button`.
std::function<int(QDialog&)> DropThen(const char* button, double low = 225, double high = 245,
                                      std::size_t left = 3) {
    // Captures by copy, because the callback runs after DropThen has returned. Only the pointer to
    // the button's name is copied, so the name must be a string literal or live as long. The
    // default frame from 225 to 245 takes b (230) and d (240) and leaves three.
    return [=](QDialog& dialog) {
        auto& form = dynamic_cast<TMaxiForm&>(dialog);
        // The form is laid out as if visible but not put on the screen. The chart needs that
        // layout for the pixel positions used below.
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.show();
        auto* chart = form.findChild<PlotView*>("Chart1");
        form.findChild<QToolButton*>("cropButton")->click();
        const QRect r = chart->PlotRect();
        const auto y = [&](double v) { return int(chart->YToPixel(v)); };
        QWidget* plot = chart->Plot();
        QTest::mouseMove(plot, QPoint(0, 0));
        // Pixel y grows downwards, so the drag starts at the high position on the left and ends at
        // the low one on the right.
        QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 1, y(high)));
        // Built by hand so that the move carries the left button as held, which makes it a drag.
        QMouseEvent drag(QEvent::MouseMove, QPointF(r.left() + r.width() - 1, y(low)),
                         QPointF(plot->mapToGlobal(QPoint(r.left() + r.width() - 1, y(low)))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &drag);
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + r.width() - 1, y(low)));
        QTest::keyClick(&form, Qt::Key_Delete);
        // Checked before the final button, so the review's own list is known to be reduced in the
        // Cancel case too.
        EXPECT_EQ(form.FWorkList.size(), left);
        form.findChild<QPushButton*>(button)->click();
        return form.result();
    };
}

TEST_F(ShowMaximaTest, OkTakesTheReducedListInItsOrderAndSelectsTheFirst) {
    OpenFive();
    // Selects d, one of the two spectra to be dropped, so the selection has to move.
    FForm->Spectra->setCurrentIndex(3);
    FPrompts.dialogs.push_back(DropThen("Button1"));
    Click("showMaxButton");
    ASSERT_EQ(FPrompts.Count("dialog"), 1);
    EXPECT_EQ(FPrompts.asked.back().caption, "Maxima");
    EXPECT_EQ(Texts(), (QStringList{"a", "c", "e"}));
    EXPECT_EQ(FForm->SpectraList(), (std::vector<TSpectrum*>{FBefore[0], FBefore[2], FBefore[4]}));
    EXPECT_EQ(FForm->Spectra->currentIndex(), 0);
    // Refreshed: the chart shows the first of them.
    EXPECT_EQ(&FForm->CurrentSpectrum(), FBefore[0]);
    EXPECT_EQ(FForm->Chart1->PointCount(), 400);
}

TEST_F(ShowMaximaTest, AfterOkTheLabelKeepsTheStoredTitleAndItsToolTipShowsTheTitleAsWritten) {
    // The format and the key values are set before the files are opened, because the label shows
    // the title stored at opening.
    FForm->TitleFormatTxt->setText("[N] #[C] k=[KV]");
    FForm->KeyInitTxt->setText("0");
    FForm->KeyStepTxt->setText("1");
    OpenFive();
    // The stored title counts from 1, the file's counter from 0.
    ASSERT_EQ(FForm->currentTitleLbl->text(), "a #1 k=0");
    ASSERT_EQ(FForm->currentTitleLbl->toolTip(), "Written as: a #0 k=0");
    // a (250) goes: b becomes the first of four and keeps its stored title.
    FPrompts.dialogs.push_back(DropThen("Button1", 245, 255, 4));
    Click("showMaxButton");
    ASSERT_EQ(&FForm->CurrentSpectrum(), FBefore[1]);
    EXPECT_EQ(FForm->currentTitleLbl->text(), "b #2 k=1");
    // Written titles are numbered by the present place in the list. b is now first, so its counter
    // is 0 and its key is the initial 0 plus no steps, while the stored title keeps 2 and 1.
    EXPECT_EQ(FForm->currentTitleLbl->toolTip(), "Written as: b #0 k=0");
    EXPECT_EQ(FForm->Memo3->toPlainText().split('\n').front(), "b #0 k=0");
    // Without constants no title is written.
    FForm->IncludeConstantsCB->click();
    EXPECT_EQ(FForm->currentTitleLbl->toolTip(), "");
}

TEST_F(ShowMaximaTest, CancelChangesNothing) {
    OpenFive();
    FForm->Spectra->setCurrentIndex(3);
    const double maximum = FBefore[1]->FMaxPosition;
    // The review drops b and d from its own work list before Button2 is clicked, so an untouched
    // window shows that the two lists are separate.
    FPrompts.dialogs.push_back(DropThen("Button2"));
    Click("showMaxButton");
    ASSERT_EQ(FPrompts.Count("dialog"), 1);
    EXPECT_EQ(Texts(), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(FForm->SpectraList(), FBefore);
    // Ok would have moved the selection to 0, Cancel leaves it on d.
    EXPECT_EQ(FForm->Spectra->currentIndex(), 3);
    EXPECT_EQ(FBefore[1]->FMaxPosition, maximum);
}

}  // namespace
}  // namespace corvalen::ui::test

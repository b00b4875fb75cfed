// The maxima review dialog, driven by its controls' names, synthetic mouse events and keys.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <set>
#include <qcustomplot.h>

#include "core/Numbers.h"
#include "core/Statistics.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "ui/ErrorGuard.h"
#include "ui/EvBevel.h"
#include "ui/MaxForm.h"
#include "ui/PlotView.h"
#include "ui/TForm1.h"
#include "ui/QtPrompts.h"
#include "ui/ScriptedPrompts.h"

using namespace corvalen;
using namespace corvalen::ui;

namespace {

// Channel data for the text export: a parabola with its vertex at `vertex` over 400 channels.
TVect Parabola(double vertex) {
    TVect data(401);
    for (std::size_t i = 1; i <= 400; ++i) {
        const double d = static_cast<double>(i) - vertex;
        data[i] = 20000.0 - d * d;
    }
    return data;
}

struct Review {
    std::vector<std::unique_ptr<TSpectrum>> spectra;
    TNumerics numerics;
    ScriptedPrompts prompts;
    std::unique_ptr<TMaxiForm> form;

    // timeZeros: (time zero, uncertainty) of each spectrum, for the "Time zeros" view.
    explicit Review(const std::vector<double>& maxima,
                    const std::vector<std::pair<double, double>>& timeZeros = {}) {
        std::vector<TMaxiEntry> entries;
        for (std::size_t i = 0; i < maxima.size(); ++i) {
            auto s = std::make_unique<TSpectrum>();
            s->FName = "s" + std::to_string(i);
            s->FMaxPosition = maxima[i];
            s->FData = Parabola(200.5);
            entries.push_back({QString::fromStdString(s->FName), s.get()});
            spectra.push_back(std::move(s));
        }
        TMaxiForm::TTimeZeros zeros;
        for (std::size_t i = 0; i < timeZeros.size(); ++i) zeros.emplace(spectra[i].get(), timeZeros[i]);
        form = std::make_unique<TMaxiForm>(entries, numerics, prompts, nullptr, std::move(zeros));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <typename T>
    T* Get(const char* name) const {
        T* w = form->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    PlotView* Chart() const { return Get<PlotView>("Chart1"); }
    QWidget* Plot() const { return Chart()->Plot(); }
    TEvBevel* Frame() const { return form->FFrame; }
    QToolButton* Crop() const { return Get<QToolButton>("cropButton"); }
    QToolButton* Undo() const { return Get<QToolButton>("undoButton"); }
    QPushButton* CropSelected() const { return Get<QPushButton>("cropSelectedButton"); }
    QPushButton* CutSelected() const { return Get<QPushButton>("cutSelectedButton"); }

    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(pos), QPointF(Plot()->mapToGlobal(pos)), button, buttons,
                      modifiers);
        QApplication::sendEvent(Plot(), &e);
    }
    void Press(QPoint p) { Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void Drag(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Hover(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    // "Select spectra" down, then a new rectangle dragged from a to b.
    void DrawFrame(QPoint a, QPoint b) {
        if (!Crop()->isChecked()) Crop()->click();
        Hover(QPoint(0, 0));  // away from the frame: state 0
        Press(a);
        Drag(b);
        Release(b);
    }
    // A frame over the whole plot width, from value yLow to yHigh.
    void FrameValues(double yLow, double yHigh) {
        const QRect r = Chart()->PlotRect();
        DrawFrame(QPoint(r.left() + 1, int(Chart()->YToPixel(yHigh))),
                  QPoint(r.left() + r.width() - 1, int(Chart()->YToPixel(yLow))));
    }

    std::vector<double> Kept() const {
        std::vector<double> out;
        for (const auto& e : form->FWorkList) out.push_back(e.Spectrum->FMaxPosition);
        return out;
    }
    // The key goes to a focused button: the window sees it first.
    void Key(Qt::Key key) {
        QPushButton* ok = Get<QPushButton>("Button1");
        ok->setFocus();
        QTest::keyClick(ok, key);
    }
    bool SelectionShown() const {
        return Frame()->isVisible() || CropSelected()->isVisible() || CutSelected()->isVisible();
    }
};

const std::vector<double> kFive = {220.1, 220.3, 235.0, 219.9, 220.2};

}  // namespace

TEST(MaxForm, StartsWithEveryMaximumPlottedAndNothingSelected) {
    Review r(kFive);
    EXPECT_EQ(r.form->objectName(), "MaxiForm");
    EXPECT_EQ(r.form->windowTitle(), "Maxima");
    EXPECT_EQ(r.Chart()->PointCount(), 5);
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_FALSE(r.SelectionShown());
    EXPECT_FALSE(r.Undo()->isEnabled());
    EXPECT_EQ(r.form->FDragState, 0);
    // "Select spectra" lays the frame just inside the axes and shows the two selection buttons.
    r.Crop()->click();
    const QRect plot = r.Chart()->PlotRect();
    EXPECT_EQ(r.Frame()->geometry(),
              QRect(plot.left() + 1, plot.top() + 1, plot.width() - 1, plot.height() - 1));
    EXPECT_TRUE(r.Frame()->isVisible());
    EXPECT_TRUE(r.CropSelected()->isVisible() && r.CutSelected()->isVisible());
    r.Crop()->click();
    EXPECT_FALSE(r.SelectionShown());
}

// A frame around 219..221 over the whole width, then each way of applying it.
TEST(MaxForm, FiveSpectraFrameKeepsOrDropsTheInside) {
    const std::vector<double> inside = {220.1, 220.3, 219.9, 220.2};
    const std::vector<double> outside = {235.0};
    struct Case {
        const char* how;
        std::vector<double> kept;
    };
    for (const Case& c : {Case{"Insert", inside}, Case{"Delete", outside},
                          Case{"cropSelectedButton", inside}, Case{"cutSelectedButton", outside},
                          Case{"Button1", outside}}) {
        SCOPED_TRACE(c.how);
        Review r(kFive);
        r.FrameValues(219.0, 221.0);
        ASSERT_TRUE(r.Frame()->isVisible());
        const std::string how = c.how;
        if (how == "Insert") r.Key(Qt::Key_Insert);
        else if (how == "Delete") r.Key(Qt::Key_Delete);
        else r.Get<QPushButton>(c.how)->click();
        EXPECT_EQ(r.Kept(), c.kept);
        EXPECT_EQ(r.Chart()->PointCount(), int(c.kept.size()));  // replotted at x = 0, 1, ...
        EXPECT_NEAR(r.Chart()->Series()->data()->at(0)->key, 0.0, 0.0);
        EXPECT_FALSE(r.SelectionShown());
        EXPECT_FALSE(r.Crop()->isChecked());
        EXPECT_TRUE(r.Undo()->isEnabled());
        EXPECT_EQ(r.form->result(), how == "Button1" ? QDialog::Accepted : 0);
    }
}

TEST(MaxForm, APointOnTheBoundaryStaysWithInsertAndWithDelete) {
    // The frame's top pixel turned into a value; a middle point (not one of the extremes that
    // decide the axes) is then put exactly there.
    double onTop = 0;
    {
        Review probe(kFive);
        probe.FrameValues(219.0, 221.0);
        onTop = probe.Chart()->PixelToY(probe.Frame()->y());
    }
    ASSERT_GT(onTop, 220.3);
    ASSERT_LT(onTop, 235.0);
    for (Qt::Key key : {Qt::Key_Insert, Qt::Key_Delete}) {
        Review r({220.1, onTop, 235.0, 219.9, 220.2});
        r.FrameValues(219.0, 221.0);
        ASSERT_EQ(r.Chart()->PixelToY(r.Frame()->y()), onTop);
        r.Key(key);
        const std::vector<double> kept = r.Kept();
        EXPECT_NE(std::find(kept.begin(), kept.end(), onTop), kept.end()) << key;
    }
}

TEST(MaxForm, OkWithoutFrameReturnsTheWorkingListAndCancelRejects) {
    Review r(kFive);
    r.FrameValues(219.0, 221.0);
    r.Key(Qt::Key_Delete);
    r.Get<QPushButton>("Button1")->click();
    EXPECT_EQ(r.form->result(), QDialog::Accepted);
    EXPECT_EQ(r.Kept(), std::vector<double>{235.0});

    Review c(kFive);
    c.Get<QPushButton>("Button2")->click();
    EXPECT_EQ(c.form->result(), QDialog::Rejected);
    // The spectra themselves are never touched.
    for (std::size_t i = 0; i < kFive.size(); ++i) EXPECT_EQ(c.spectra[i]->FMaxPosition, kFive[i]);
}

TEST(MaxForm, KeysActOnlyWhileTheFrameIsShownAndEscapeOnlyHidesIt) {
    Review r(kFive);
    r.Key(Qt::Key_Insert);
    r.Key(Qt::Key_Delete);
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_FALSE(r.Undo()->isEnabled());

    r.FrameValues(219.0, 221.0);
    r.Key(Qt::Key_Escape);
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_FALSE(r.SelectionShown());
    EXPECT_FALSE(r.Crop()->isChecked());
    EXPECT_TRUE(r.form->isVisible());  // the window stays open
    EXPECT_EQ(r.form->result(), 0);
    // Without the frame, Escape is the window's own: it closes like "Cancel".
    r.Key(Qt::Key_Escape);
    EXPECT_EQ(r.form->result(), QDialog::Rejected);
}

TEST(MaxForm, ResetRestoresEveryEntryAndLeavesTheFrameAlone) {
    Review r(kFive);
    r.FrameValues(220.0, 220.25);
    r.Key(Qt::Key_Delete);
    ASSERT_EQ(r.Kept(), (std::vector<double>{220.3, 235.0, 219.9}));
    r.FrameValues(219.0, 221.0);
    r.Key(Qt::Key_Insert);
    ASSERT_EQ(r.Kept(), (std::vector<double>{220.3, 219.9}));
    r.Undo()->click();
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_FALSE(r.Undo()->isEnabled());
    // The lowest and highest maxima stay, so the value axis is that of all five again.
    r.FrameValues(220.0, 220.25);
    r.Key(Qt::Key_Delete);
    ASSERT_EQ(r.Kept(), (std::vector<double>{220.3, 235.0, 219.9}));

    // Pressed while the frame is shown: "Select spectra" goes up, the frame stays.
    r.FrameValues(219.0, 221.0);
    r.Undo()->click();
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_EQ(r.Chart()->PointCount(), 5);
    EXPECT_FALSE(r.Undo()->isEnabled());
    EXPECT_FALSE(r.Crop()->isChecked());
    EXPECT_TRUE(r.Frame()->isVisible());
    EXPECT_TRUE(r.CropSelected()->isVisible() && r.CutSelected()->isVisible());
    // The selection buttons do nothing until "Select spectra" is down again ...
    r.CutSelected()->click();
    EXPECT_EQ(r.Kept(), kFive);
    // ... while the keys still act on the frame.
    r.Key(Qt::Key_Delete);
    EXPECT_EQ(r.Kept(), std::vector<double>{235.0});
    EXPECT_FALSE(r.SelectionShown());
    EXPECT_TRUE(r.Undo()->isEnabled());
    // "Reset spectra" stayed down as the group's toggle; pressing "Select spectra" releases it.
    ASSERT_TRUE(r.Undo()->isChecked());
    r.Crop()->click();
    EXPECT_FALSE(r.Undo()->isChecked());
}

TEST(MaxForm, RubberBandAlwaysSpansFromTheAnchorToThePointer) {
    Review r(kFive);
    r.Crop()->click();
    r.Hover(QPoint(0, 0));
    const QPoint anchor(300, 200);
    r.Press(anchor);
    EXPECT_EQ(r.form->FDragState, 1);
    EXPECT_EQ(r.Frame()->geometry(), QRect(300, 200, 0, 0));
    struct Step {
        QPoint pointer;
        QRect frame;
    };
    for (const Step& s : {Step{{250, 150}, {250, 150, 50, 50}},   // left of and above
                          Step{{350, 260}, {300, 200, 50, 60}},   // right and below
                          Step{{280, 230}, {280, 200, 20, 30}},   // left, below
                          Step{{300, 200}, {300, 200, 0, 0}}}) {  // back at the anchor
        r.Drag(s.pointer);
        EXPECT_EQ(r.Frame()->geometry(), s.frame) << s.pointer.x() << "," << s.pointer.y();
        EXPECT_EQ(r.form->FDragState, 1);
    }
    r.Release(QPoint(300, 200));
    EXPECT_EQ(r.form->FDragState, 0);
}

TEST(MaxForm, HoverZonesChooseStateAndPointerAndTheDragFollows) {
    Review r(kFive);
    r.Crop()->click();
    const QRect f(100, 80, 200, 150);
    r.Frame()->setGeometry(f);
    struct Zone {
        int dx, dy;
        int state;
        Qt::CursorShape cursor;
    };
    for (const Zone& z : {Zone{-20, 75, 4, Qt::SizeHorCursor}, Zone{19, 75, 4, Qt::SizeHorCursor},
                          Zone{5, 5, 4, Qt::SizeHorCursor},      // corner: left wins
                          Zone{195, 145, 5, Qt::SizeHorCursor},  // corner: right wins
                          Zone{220, 75, 5, Qt::SizeHorCursor}, Zone{181, 75, 5, Qt::SizeHorCursor},
                          Zone{100, -20, 2, Qt::SizeVerCursor}, Zone{100, 19, 2, Qt::SizeVerCursor},
                          Zone{100, 170, 3, Qt::SizeVerCursor}, Zone{100, 131, 3, Qt::SizeVerCursor},
                          Zone{100, 75, 6, Qt::SizeAllCursor}, Zone{20, 20, 6, Qt::SizeAllCursor},
                          Zone{-21, 75, 0, Qt::ArrowCursor}, Zone{100, 171, 0, Qt::ArrowCursor}}) {
        r.Hover(QPoint(f.left() + z.dx, f.top() + z.dy));
        EXPECT_EQ(r.form->FDragState, z.state) << z.dx << "," << z.dy;
        EXPECT_EQ(r.Plot()->cursor().shape(), z.cursor) << z.dx << "," << z.dy;
    }
    // A frame narrower than 40 pixels has no move zone across its width.
    r.Frame()->setGeometry(100, 80, 30, 150);
    r.Hover(QPoint(100 + 19, 80 + 75));
    EXPECT_EQ(r.form->FDragState, 4);
    r.Hover(QPoint(100 + 20, 80 + 75));
    EXPECT_EQ(r.form->FDragState, 5);
    // A modifier held is no hover: the state stays.
    r.Mouse(QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(r.form->FDragState, 5);
    // A hidden frame is never near.
    r.Crop()->click();
    r.Hover(QPoint(100 + 15, 80 + 75));
    EXPECT_EQ(r.form->FDragState, 0);

    // Grab each zone and drag by (+13, +7).
    struct Drag {
        QPoint grab;  // relative to the frame
        QRect after;
    };
    for (const Drag& d : {Drag{{100, 5}, {100, 87, 200, 143}},     // top: bottom stays
                          Drag{{100, 145}, {100, 80, 200, 157}},   // bottom
                          Drag{{5, 75}, {113, 80, 187, 150}},      // left: right stays
                          Drag{{195, 75}, {100, 80, 213, 150}},    // right
                          Drag{{100, 75}, {113, 87, 200, 150}}}) { // move: size stays
        Review m(kFive);
        m.Crop()->click();
        m.Frame()->setGeometry(f);
        const QPoint at = f.topLeft() + d.grab;
        m.Hover(at);
        m.Press(at);
        m.Drag(at + QPoint(13, 7));
        EXPECT_EQ(m.Frame()->geometry(), d.after) << d.grab.x() << "," << d.grab.y();
        m.Release(at + QPoint(13, 7));
        EXPECT_EQ(m.form->FDragState, 0);
    }
}

TEST(MaxForm, AClickInsideTheFrameReachesTheChart) {
    Review r(kFive);
    r.FrameValues(219.0, 221.0);
    const QRect f = r.Frame()->geometry();
    r.Hover(QPoint(0, 0));
    // Through the window: the frame's mask decides who gets the click.
    const QPoint inside = f.center();
    const QPoint inWindow = r.Plot()->mapTo(r.form.get(), inside);
    QTest::mouseClick(r.form->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
    EXPECT_EQ(QPoint(r.form->FDownX, r.form->FDownY), inside);
    // The pointer came into the move zone, so the press grabbed the frame.
    EXPECT_EQ(QPoint(r.form->FGrabX, r.form->FGrabY), inside - f.topLeft());
    EXPECT_EQ(r.form->FDragState, 0);  // after the release
    EXPECT_EQ(r.Frame()->geometry(), f);
}

TEST(MaxForm, TextExportWritesEveryMaximumComputedNow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("maxima.txt");
    Review r({100.0, 7.0});
    // The first spectrum has a peak at 200.5 (its stored position is older), the second no
    // peak at all: a flat zero spectrum has no usable vertex anywhere, which reads -1.
    r.spectra[1]->FData = TVect(401);
    r.prompts.saveFiles.push_back(path);
    r.Get<QToolButton>("SpeedButton2")->click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(" 2.00500000000000E+0002\r\n-1.00000000000000E+0000\r\n"));
    f.close();
    EXPECT_EQ(r.prompts.Count("message"), 0);

    // A failure leaves the earlier file as it was and no partial file behind.
    r.spectra[1]->FData = TVect(2);  // one channel: the fit fails
    r.prompts.saveFiles.push_back(path);
    r.Get<QToolButton>("SpeedButton2")->click();
    ASSERT_EQ(r.prompts.Count("message"), 1);
    EXPECT_EQ(r.prompts.asked.back().text, "Couldn't save data!");
    EXPECT_EQ(r.prompts.asked.back().caption, "Corvalen");
    EXPECT_EQ(r.prompts.asked.back().icon, PromptIcon::Error);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().size(), 50);
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"maxima.txt"});
    EXPECT_TRUE(r.form->isVisible());
    EXPECT_EQ(r.Kept().size(), 2u);

    // Cancelling the file choice writes nothing.
    r.Get<QToolButton>("SpeedButton2")->click();
    EXPECT_EQ(r.prompts.Count("message"), 1);
}

TEST(MaxForm, SaveTableWritesTheShownSpectraAsCsv) {
    QTemporaryDir dir;
    const QString path = dir.filePath("table.csv");
    Review r({100.0, 7.5, 50.25});
    r.spectra[0]->FName = "run, 1";
    r.spectra[0]->FMeasurement.FLiveTime = 4.0;
    r.spectra[0]->FMeasurement.FStart = "2024-03-05T10:22:13";
    r.spectra[1]->FData = TVect{0, 1, 2};
    // The second point is dropped: the table holds what the review shows.
    r.form->FWorkList.erase(r.form->FWorkList.begin() + 1);
    double total = 0;
    for (std::size_t i = 1; i < r.spectra[0]->FData.Length(); ++i) total += r.spectra[0]->FData[i];
    r.prompts.saveFiles.push_back(path);
    r.Get<QToolButton>("saveTableButton")->click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string totalText = FormatGeneral15(total);
    EXPECT_EQ(f.readAll().toStdString(),
              "name,place,maximum,total_counts,count_rate,start,live_time\r\n"
              "\"run, 1\",1,100," + totalText + "," + FormatGeneral15(total / 4) + ",2024-03-05T10:22:13,4\r\n"
              "s2,2,50.25," + totalText + ",,,");
    EXPECT_EQ(r.prompts.Count("message"), 0);
    r.prompts.saveFiles.push_back(dir.filePath("no/such/dir/table.csv"));
    r.Get<QToolButton>("saveTableButton")->click();
    EXPECT_EQ(r.prompts.asked.back().text, "Couldn't save data!");
}

TEST(MaxForm, SaveChartWritesTheFormatOfTheNamesExtension) {
    QTemporaryDir dir;
    Review r(kFive);
    struct Case {
        const char* name;
        QByteArray start;  // the format's signature
    };
    for (const Case& c : {Case{"chart.png", "\x89PNG"}, Case{"chart.JPG", "\xff\xd8\xff"},
                          Case{"chart.jpeg", "\xff\xd8\xff"}, Case{"chart.bmp", "BM"},
                          Case{"chart.pdf", "%PDF"}, Case{"chart", "BM"}, Case{"chart.xyz", "BM"}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        r.prompts.saveFiles.push_back(path);
        r.Get<QToolButton>("SpeedButton1")->click();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(c.start.size()), c.start);
        f.close();
        if (c.start == "%PDF") continue;
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), r.Chart()->size());
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
        // The circle of the outlier at (2, 235) is drawn in red around its place.
        const QPoint centre(int(r.Chart()->XToPixel(2.0)), int(r.Chart()->YToPixel(235.0)));
        bool red = false;
        for (int dx = -4; dx <= 4; ++dx)
            for (int dy = -4; dy <= 4; ++dy) {
                const QColor px = image.pixelColor(centre + QPoint(dx, dy));
                // JPEG blurs the colours of a 2-pixel line: there red only has to stand out.
                const bool lossy = c.start == "\xff\xd8\xff";
                red = red || (lossy ? px.red() > 150 && px.red() > px.green() + 60 && px.red() > px.blue() + 60
                                    : px.red() > 200 && px.green() < 80 && px.blue() < 80);
            }
        EXPECT_TRUE(red);
    }
    EXPECT_EQ(r.prompts.Count("message"), 0);

    r.prompts.saveFiles.push_back(dir.filePath("no/such/dir/chart.png"));
    r.Get<QToolButton>("SpeedButton1")->click();
    // Reported by the window's error guard.
    ASSERT_EQ(r.prompts.Count("message"), 1);
    EXPECT_EQ(r.prompts.asked.back().icon, PromptIcon::Error);
    EXPECT_EQ(r.prompts.asked.back().caption, ApplicationTitle());
    EXPECT_TRUE(r.prompts.asked.back().text.contains("chart.png"));
}

TEST(MaxForm, BandAndStatusTellMedianDeviationAndSelection) {
    Review r(kFive);
    QLabel* status = r.Get<QLabel>("statusLbl");
    EXPECT_EQ(status->text(), "5 spectra, 0 selected, median 220.2, MAD 0.1");
    EXPECT_TRUE(r.Chart()->BandShown());
    // The frame's inside counts as selected while it is shown.
    r.FrameValues(219.0, 221.0);
    EXPECT_EQ(status->text(), "5 spectra, 4 selected, median 220.2, MAD 0.1");
    r.Key(Qt::Key_Escape);
    EXPECT_EQ(status->text(), "5 spectra, 0 selected, median 220.2, MAD 0.1");

    // k = 3.5: only 235.0 lies outside 220.2 ± 0.35; k = 1: 219.9 too (220.3 is on the edge).
    struct Case {
        const char* k;
        std::vector<double> selected;
    };
    for (const Case& c : {Case{"3.5", {235.0}}, Case{"1", {235.0, 219.9}}, Case{"abc", {}},
                          Case{"-1", {}}, Case{"200", {}}}) {
        SCOPED_TRACE(c.k);
        r.Get<QLineEdit>("bandTxt")->setText(c.k);
        r.Get<QToolButton>("outliersButton")->click();
        std::vector<double> selected;
        for (const auto& e : r.form->FWorkList)
            if (r.form->SelectedPoints().count(e.Spectrum)) selected.push_back(e.Spectrum->FMaxPosition);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(r.Chart()->HighlightedCount(), int(c.selected.size()));
        EXPECT_EQ(r.CutSelected()->isVisible(), !c.selected.empty());
        EXPECT_EQ(r.Chart()->BandShown(), std::string(c.k) != "abc" && std::string(c.k) != "-1");
        EXPECT_TRUE(status->text().startsWith(
            QString("5 spectra, %1 selected").arg(c.selected.size())));
    }
    EXPECT_FALSE(r.Undo()->isEnabled());
}

TEST(MaxForm, SelectedOutliersGoWithCutOrDeleteAndStayAloneWithCropInsertOrReturn) {
    struct Case {
        const char* how;
        std::vector<double> kept;
    };
    const std::vector<double> normal = {220.1, 220.3, 219.9, 220.2};
    for (const Case& c : {Case{"cutSelectedButton", normal}, Case{"Delete", normal},
                          Case{"Button1", normal}, Case{"cropSelectedButton", {235.0}},
                          Case{"Insert", {235.0}}, Case{"Return", {235.0}},
                          Case{"Escape", kFive}}) {
        SCOPED_TRACE(c.how);
        Review r(kFive);
        r.FrameValues(219.0, 221.0);  // the points take the frame's place
        r.Get<QToolButton>("outliersButton")->click();
        EXPECT_FALSE(r.Frame()->isVisible());
        EXPECT_FALSE(r.Crop()->isChecked());
        const std::string how = c.how;
        if (how == "Delete") r.Key(Qt::Key_Delete);
        else if (how == "Insert") r.Key(Qt::Key_Insert);
        else if (how == "Return") r.Key(Qt::Key_Return);
        else if (how == "Escape") r.Key(Qt::Key_Escape);
        else r.Get<QPushButton>(c.how)->click();
        EXPECT_EQ(r.Kept(), c.kept);
        EXPECT_EQ(r.Chart()->PointCount(), int(c.kept.size()));
        EXPECT_EQ(r.Chart()->HighlightedCount(), 0);
        EXPECT_TRUE(r.form->SelectedPoints().empty());
        EXPECT_FALSE(r.SelectionShown());
        EXPECT_EQ(r.Undo()->isEnabled(), how != "Escape");
        EXPECT_EQ(r.form->result(), how == "Button1" ? QDialog::Accepted : 0);
    }
    // A reset forgets the selected points.
    Review r(kFive);
    r.FrameValues(220.0, 220.25);
    r.Key(Qt::Key_Delete);
    r.Get<QToolButton>("outliersButton")->click();
    ASSERT_EQ(r.form->SelectedPoints().size(), 1u);
    r.Undo()->click();
    EXPECT_TRUE(r.form->SelectedPoints().empty());
    EXPECT_FALSE(r.SelectionShown());
    r.CutSelected()->click();
    EXPECT_EQ(r.Kept(), kFive);
}

TEST(MaxForm, OutliersOfAGeneratedBatchWithPeaksMovedFarOffAreDropped) {
    // Thirty spectra of one peak near channel 200 (within a channel), four with the peak far off.
    std::vector<std::unique_ptr<TSpectrum>> spectra;
    std::vector<TMaxiEntry> entries;
    TNumerics numerics;
    const std::set<int> moved = {3, 11, 12, 25};
    for (int i = 0; i < 30; ++i) {
        auto s = std::make_unique<TSpectrum>();
        s->FName = "b" + std::to_string(i);
        const double centre = moved.count(i) ? 260.0 + 7.0 * i : 200.0 + 0.03 * ((i * 7) % 31 - 15);
        s->FData = TVect(1025);
        for (std::size_t k = 1; k <= 1024; ++k) {
            const double d = (static_cast<double>(k) - centre) / 12.0;
            s->FData[k] = std::nearbyint(30.0 + 5000.0 * std::exp(-0.5 * d * d));
        }
        s->FMaxPosition = FindMaximum(*s, numerics);
        entries.push_back({QString::fromStdString(s->FName), s.get()});
        spectra.push_back(std::move(s));
    }
    ScriptedPrompts prompts;
    TMaxiForm form(entries, numerics, prompts);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QToolButton*>("outliersButton")->click();
    form.findChild<QPushButton*>("cutSelectedButton")->click();
    std::set<std::string> left;
    for (const auto& e : form.FWorkList) left.insert(e.Spectrum->FName);
    EXPECT_EQ(left.size(), 26u);
    for (int i : moved) EXPECT_EQ(left.count("b" + std::to_string(i)), 0u) << i;
}

TEST(MaxForm, TotalCountsReplaceTheMaximaForTheFrameAndTheBand) {
    Review r(kFive);
    // Totals 0+..: every spectrum has the same parabola; make them differ.
    const std::vector<double> scale = {1.0, 1.01, 0.99, 3.0, 1.0};
    std::vector<double> totals;
    for (std::size_t i = 0; i < scale.size(); ++i) {
        for (std::size_t k = 1; k < r.spectra[i]->FData.Length(); ++k) r.spectra[i]->FData[k] *= scale[i];
        totals.push_back(TotalCounts(r.spectra[i]->FData));
    }
    QToolButton* totalsButton = r.Get<QToolButton>("totalsButton");
    totalsButton->click();
    ASSERT_TRUE(r.form->ShowsTotals());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.Chart()->Series()->data()->at(i)->value, totals[std::size_t(i)]);
    EXPECT_TRUE(r.Get<QLabel>("statusLbl")->text().contains("median " + QString::fromStdString(FormatGeneral(totals[0], 7))));
    // The frame keeps the totals inside it: all but the spectrum of three times the counts.
    r.FrameValues(totals[2] * 0.98, totals[1] * 1.02);
    r.Key(Qt::Key_Insert);
    EXPECT_EQ(r.Kept(), (std::vector<double>{220.1, 220.3, 235.0, 220.2}));
    // The band on the totals selects the 3x spectrum (at position 3 of five) once reset.
    r.Undo()->click();
    r.Get<QToolButton>("outliersButton")->click();
    ASSERT_EQ(r.form->SelectedPoints().size(), 1u);
    EXPECT_EQ(*r.form->SelectedPoints().begin(), r.spectra[3].get());
    // Switching back forgets the selection and plots the maxima again.
    totalsButton->click();
    EXPECT_TRUE(r.form->SelectedPoints().empty());
    EXPECT_EQ(r.Chart()->Series()->data()->at(2)->value, 235.0);
}

// The time zeros replace the maxima with their error bars, and the band and "Select outliers"
// work on them: here another spectrum is the outlier than by its maximum.
TEST(MaxForm, TimeZerosWithErrorBarsForTheBandAndTheOutliers) {
    const std::vector<std::pair<double, double>> zeros = {
        {220.02, 0.01}, {220.05, 0.012}, {220.04, 0.011}, {221.9, 0.02}, {220.03, 0.01}};
    Review r(kFive, zeros);
    QToolButton* timeZeros = r.Get<QToolButton>("timeZerosButton");
    QToolButton* totalsButton = r.Get<QToolButton>("totalsButton");
    ASSERT_TRUE(timeZeros->isEnabled());
    EXPECT_EQ(r.Chart()->ErrorBarCount(), 0);
    timeZeros->click();
    ASSERT_TRUE(r.form->ShowsTimeZeros());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.Chart()->Series()->data()->at(i)->value, zeros[std::size_t(i)].first);
    ASSERT_EQ(r.Chart()->ErrorBarCount(), 5);
    auto* bars = r.Chart()->Plot()->findChild<QCPErrorBars*>("ErrorBars1");
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->data()->at(3).errorPlus, 0.02);
    r.Get<QToolButton>("outliersButton")->click();
    ASSERT_EQ(r.form->SelectedPoints().size(), 1u);
    EXPECT_EQ(*r.form->SelectedPoints().begin(), r.spectra[3].get());
    // Totals take the place of the time zeros, without their bars.
    totalsButton->click();
    EXPECT_FALSE(timeZeros->isChecked());
    EXPECT_EQ(r.Chart()->ErrorBarCount(), 0);
    totalsButton->click();
    EXPECT_EQ(r.Chart()->Series()->data()->at(2)->value, 235.0);
    // Without time zeros there is nothing to show.
    Review plain(kFive);
    EXPECT_FALSE(plain.Get<QToolButton>("timeZerosButton")->isEnabled());
}

// Totals are never taken closer than their counting statistics: the band's spread is at least
// the square root of the median, as in the checks, and the status line says which spread holds.
TEST(MaxForm, TheBandOfTotalsIsFlooredAtTheirCountingStatistics) {
    struct Case {
        const char* name;
        std::vector<double> deltas;  // added to the equal totals of the five; -1 in the fifth
                                     // place: 1.16 square roots of the total
        const char* status;          // the end of the status line; "" for the floor's
        std::size_t outlier;         // 5 for none
    };
    const Case cases[] = {
        // Totals within a few counts of each other, and one 1.16 square roots off (MAD 1, so the
        // band of the MAD alone would take it for an outlier).
        {"counting statistics", {0, 1, -1, 2, -1}, "", 5},
        {"far beyond them", {0, 1e4, -1e4, 2e4, 1e6}, ", band on the MAD", 4},
    };
    for (const Case& c : cases) {
        Review r(kFive);
        const double total = TotalCounts(r.spectra[0]->FData);
        for (const auto& s : r.spectra) ASSERT_EQ(TotalCounts(s->FData), total);
        for (std::size_t i = 0; i < c.deltas.size(); ++i)
            r.spectra[i]->FData[1] += c.deltas[i] < 0 && i == 4 ? 1.16 * std::sqrt(total) : c.deltas[i];
        r.Get<QToolButton>("totalsButton")->click();
        const QString status = r.Get<QLabel>("statusLbl")->text();
        const QString expected = *c.status ? QString(c.status)
                                           : ", MAD 1, band floor \u221Amedian " +
                                                 QString::fromStdString(FormatGeneral(std::sqrt(total + 1), 4)) +
                                                 " (counting statistics)";
        EXPECT_TRUE(status.endsWith(expected)) << c.name << ": " << status.toStdString();
        r.Get<QToolButton>("outliersButton")->click();
        if (c.outlier == 5) {
            EXPECT_TRUE(r.form->SelectedPoints().empty()) << c.name;
        } else {
            ASSERT_EQ(r.form->SelectedPoints().size(), 1u) << c.name;
            EXPECT_EQ(*r.form->SelectedPoints().begin(), r.spectra[c.outlier].get()) << c.name;
        }
    }
}

TEST(MaxForm, ShiftOrTheRightButtonDrawsANewFrameAnywhere) {
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right button" : "shift");
        Review r(kFive);
        const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
        const Qt::KeyboardModifiers mods = right ? Qt::NoModifier : Qt::ShiftModifier;
        auto draw = [&](QPoint a, QPoint b) {
            r.Mouse(QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton, mods);
            r.Mouse(QEvent::MouseButtonPress, a, button, button, mods);
            r.Mouse(QEvent::MouseMove, b, Qt::NoButton, button, mods);
            r.Mouse(QEvent::MouseButtonRelease, b, button, Qt::NoButton, mods);
        };
        // With "Select spectra" up: it goes down and the frame is drawn.
        draw(QPoint(200, 100), QPoint(260, 150));
        EXPECT_TRUE(r.Crop()->isChecked());
        EXPECT_TRUE(r.Frame()->isVisible());
        EXPECT_TRUE(r.CutSelected()->isVisible());
        EXPECT_EQ(r.Frame()->geometry(), QRect(200, 100, 60, 50));
        // Inside the shown frame (its move zone), a new one starts in place of moving it.
        r.Hover(QPoint(230, 125));
        ASSERT_EQ(r.form->FDragState, 6);
        draw(QPoint(230, 125), QPoint(150, 90));
        EXPECT_EQ(r.Frame()->geometry(), QRect(150, 90, 80, 35));
        EXPECT_EQ(r.form->FDragState, 0);
    }
    // Return applies the frame as Insert does.
    Review r(kFive);
    r.FrameValues(219.0, 221.0);
    r.Key(Qt::Key_Return);
    EXPECT_EQ(r.Kept(), (std::vector<double>{220.1, 220.3, 219.9, 220.2}));
    EXPECT_FALSE(r.SelectionShown());
    // Typing in the band's field leaves the frame alone.
    r.FrameValues(219.0, 221.0);
    QLineEdit* k = r.Get<QLineEdit>("bandTxt");
    k->setFocus();
    k->setCursorPosition(0);
    QTest::keyClick(k, Qt::Key_Delete);
    QTest::keyClick(k, Qt::Key_Return);
    EXPECT_EQ(k->text(), ".5");
    EXPECT_EQ(r.Kept().size(), 4u);
    EXPECT_TRUE(r.Frame()->isVisible());
}

TEST(MaxForm, OkThatWouldLeaveNoSpectrumAsksFirst) {
    Review r(kFive);
    r.FrameValues(200.0, 240.0);  // around every point
    r.prompts.answers.push_back(PromptAnswer::No);
    r.Get<QPushButton>("Button1")->click();
    ASSERT_EQ(r.prompts.Count("yesno"), 1);
    EXPECT_EQ(r.prompts.asked.back().text, "Drop all 5 spectra?");
    EXPECT_EQ(r.prompts.asked.back().icon, PromptIcon::Question);
    // No: back in the dialog, nothing changed.
    EXPECT_EQ(r.form->result(), 0);
    EXPECT_EQ(r.Kept(), kFive);
    EXPECT_TRUE(r.Frame()->isVisible());
    EXPECT_TRUE(r.Crop()->isChecked());
    r.prompts.answers.push_back(PromptAnswer::Yes);
    r.Get<QPushButton>("Button1")->click();
    EXPECT_EQ(r.form->result(), QDialog::Accepted);
    EXPECT_TRUE(r.Kept().empty());

    // An emptied working list asks too; a list that keeps a spectrum does not.
    Review e(kFive);
    e.FrameValues(200.0, 240.0);
    e.Key(Qt::Key_Delete);
    ASSERT_TRUE(e.Kept().empty());
    e.Get<QPushButton>("Button1")->click();  // unanswered: No
    EXPECT_EQ(e.prompts.Count("yesno"), 1);
    EXPECT_EQ(e.form->result(), 0);
    Review k(kFive);
    k.FrameValues(219.0, 221.0);
    k.Get<QPushButton>("Button1")->click();
    EXPECT_EQ(k.prompts.Count("yesno"), 0);
    EXPECT_EQ(k.form->result(), QDialog::Accepted);
}

TEST(MaxForm, TheValueAxisKeepsAChannelAroundThePoints) {
    for (const std::vector<double>& maxima :
         {std::vector<double>{200.0, 200.0, 200.0}, std::vector<double>{200.1, 200.3}, kFive}) {
        Review r(maxima);
        const QRect plot = r.Chart()->PlotRect();
        const double low = r.Chart()->PixelToY(plot.bottom() + 1);
        const double high = r.Chart()->PixelToY(plot.top());
        // Within a pixel.
        EXPECT_LE(low, *std::min_element(maxima.begin(), maxima.end()) - 1.0 + 0.1);
        EXPECT_GE(high, *std::max_element(maxima.begin(), maxima.end()) + 1.0 - 0.1);
    }
}

// A maximum the search cannot vouch for is crossed in the review, and so is only that one; the
// file line of the window says so after the position.
TEST(MaxForm, UntrustedMaximaAreMarked) {
    std::vector<std::unique_ptr<TSpectrum>> spectra;
    std::vector<TMaxiEntry> entries;
    TNumerics numerics;
    for (int k = 0; k < 3; ++k) {
        auto s = std::make_unique<TSpectrum>();
        s->FName = "s" + std::to_string(k);
        s->FData = TVect(401);  // all zero for k = 1: no parabola has a vertex (-1)
        for (std::size_t i = 1; i <= 400 && k != 1; ++i)
            s->FData[i] = 50 + 9000 * std::exp(-0.5 * std::pow((static_cast<double>(i) - 200.0 - k) / 15.0, 2));
        const TMaximumFound found = LocateMaximum(*s, numerics);
        s->FMaxPosition = found.FPosition;
        s->FMaxSearch = found.FSearch;
        entries.push_back({QString::fromStdString(s->FName), s.get()});
        spectra.push_back(std::move(s));
    }
    ASSERT_NE(JudgeMaximum(spectra[1]->FMaxPosition, spectra[1]->FMaxSearch), TMaximumFault::None);
    ScriptedPrompts prompts;
    TMaxiForm form(entries, numerics, prompts);
    PlotView* chart = form.findChild<PlotView*>("Chart1");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->MarkedCount(), 1);
    EXPECT_TRUE(SpectrumInfoLine(*spectra[1]).contains(QStringLiteral(" (untrusted)")))
        << SpectrumInfoLine(*spectra[1]).toStdString();
    EXPECT_FALSE(SpectrumInfoLine(*spectra[0]).contains(QStringLiteral("untrusted")));
}

// The real Yes / No box of the Ok question: No is the default and Escape's answer.
TEST(MaxForm, TheYesNoBoxDefaultsToNo) {
    QtPrompts prompts;
    struct Case {
        Qt::Key key;
        PromptAnswer answer;
    };
    for (const Case& c : {Case{Qt::Key_Return, PromptAnswer::No}, Case{Qt::Key_Escape, PromptAnswer::No},
                          Case{Qt::Key_Y, PromptAnswer::Yes}}) {
        QTimer::singleShot(0, [key = c.key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (key == Qt::Key_Y) box->button(QMessageBox::Yes)->click();
            else QTest::keyClick(box, key);
        });
        EXPECT_EQ(prompts.YesNo(nullptr, "Corvalen", "Drop all 3 spectra?", PromptIcon::Question), c.answer)
            << c.key;
    }
}

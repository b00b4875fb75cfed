// The selection frame: only its one-pixel outline is painted and takes the mouse.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/EvBevel.h"

using corvalen::ui::TEvBevel;

namespace {

// A green widget that records where it was pressed.
class Target : public QWidget {
public:
    std::vector<QPoint> presses;
    Target() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::green);
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
};

// Counts the presses that the frame itself receives.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

struct FrameOnTarget {
    Target target;
    TEvBevel* frame = new TEvBevel(&target);
    PressCounter counter;
    FrameOnTarget() {
        target.resize(300, 200);
        frame->setGeometry(50, 40, 100, 60);
        // A filled background shows whether painting is held to the outline.
        frame->setAutoFillBackground(true);
        QPalette p = frame->palette();
        p.setColor(QPalette::Window, Qt::blue);
        frame->setPalette(p);
        frame->installEventFilter(&counter);
        target.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&target));
    }
    // Through the window, so that the frame's mask decides who gets the click.
    void Click(QPoint inTarget) {
        QTest::mouseClick(target.windowHandle(), Qt::LeftButton, Qt::NoModifier, inTarget);
    }
};

}  // namespace

TEST(EvBevel, OnlyTheOutlineIsPaintedAndTakesTheMouse) {
    FrameOnTarget f;
    const QRegion mask = f.frame->mask();
    for (QPoint p : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 59), QPoint(99, 59), QPoint(50, 0),
                     QPoint(0, 30), QPoint(99, 30), QPoint(50, 59)})
        EXPECT_TRUE(mask.contains(p)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(1, 1), QPoint(50, 30), QPoint(98, 58), QPoint(100, 30), QPoint(50, 60)})
        EXPECT_FALSE(mask.contains(p)) << p.x() << "," << p.y();

    const QImage image = f.target.grab().toImage();
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::red));       // top-left corner
    EXPECT_EQ(image.pixelColor(149, 99), QColor(Qt::red));      // bottom-right corner
    EXPECT_EQ(image.pixelColor(100, 40), QColor(Qt::red));      // top edge
    EXPECT_EQ(image.pixelColor(51, 41), QColor(Qt::green));     // just inside
    EXPECT_EQ(image.pixelColor(100, 70), QColor(Qt::green));    // the middle
    EXPECT_EQ(image.pixelColor(150, 70), QColor(Qt::green));    // just outside

    f.Click(QPoint(100, 70));  // (50, 30) of the frame
    ASSERT_EQ(f.target.presses.size(), 1u);
    EXPECT_EQ(f.target.presses[0], QPoint(100, 70));
    EXPECT_EQ(f.counter.presses, 0);

    // On the outline the frame gets the press and leaves it to the widget underneath.
    f.Click(QPoint(50, 70));
    EXPECT_EQ(f.counter.presses, 1);
    ASSERT_EQ(f.target.presses.size(), 2u);
    EXPECT_EQ(f.target.presses[1], QPoint(50, 70));
}

TEST(EvBevel, TheOutlineFollowsEveryResize) {
    FrameOnTarget f;
    f.frame->resize(40, 30);
    EXPECT_TRUE(f.frame->mask().contains(QPoint(39, 29)));
    EXPECT_FALSE(f.frame->mask().contains(QPoint(38, 28)));
    EXPECT_FALSE(f.frame->mask().contains(QPoint(99, 59)));
    f.frame->setGeometry(10, 10, 200, 150);
    EXPECT_TRUE(f.frame->mask().contains(QPoint(199, 149)));
    EXPECT_FALSE(f.frame->mask().contains(QPoint(39, 29)));
    f.Click(QPoint(10 + 39, 10 + 29));  // inside the new frame: reaches the target
    EXPECT_EQ(f.counter.presses, 0);
    EXPECT_EQ(f.target.presses.size(), 1u);

    // With a side of 2 or less there is no inside: the whole area is the frame.
    f.frame->resize(2, 30);
    EXPECT_EQ(f.frame->mask(), QRegion(0, 0, 2, 30));
}

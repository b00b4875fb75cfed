// The chart layer: what the windows rely on (points, log axis, pixel conversion, bitmap).
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ui/PlotView.h"

using corvalen::ui::PlotView;

namespace {

// Gives each test a chart that is shown, and so laid out at 400 by 300, without appearing on the
// screen. The tests set points and then check the chart through its own pixel conversion or its
// saved bitmap.
struct ShownPlot {
    PlotView view{PlotView::PointStyle::Dot};
    ShownPlot() {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(400, 300);
        view.show();
    }
};

}  // namespace

TEST(PlotView, LogAxisLeavesOutNonPositiveCountsAndKeepsTheRest) {
    ShownPlot p;
    p.view.SetPoints({1, 2, 3, 4, 5}, {10, 0, -3, 1000, 100});
    EXPECT_EQ(p.view.PointCount(), 5);
    p.view.SetLogValueAxis(true);
    // 0 and -3 have no logarithm, so three of five remain; switching back below shows that they
    // were only hidden.
    EXPECT_EQ(p.view.PointCount(), 3);
    // The axes fit the positive counts: 10 .. 1000 spans the value axis.
    const QRect r = p.view.PlotRect();
    EXPECT_NEAR(p.view.PixelToY(r.bottom()), 10.0, 1.0);
    EXPECT_NEAR(p.view.PixelToY(r.top()), 1000.0, 50.0);
    p.view.SetLogValueAxis(false);
    EXPECT_EQ(p.view.PointCount(), 5);
    p.view.Clear();
    EXPECT_EQ(p.view.PointCount(), 0);
}

TEST(PlotView, PixelConversionFollowsTheAxesInsideThePlotRect) {
    ShownPlot p;
    p.view.SetPoints({0, 10}, {100, 200});
    const QRect r = p.view.PlotRect();
    ASSERT_TRUE(QRect(QPoint(0, 0), p.view.size()).contains(r));
    EXPECT_GT(r.width(), 300);
    EXPECT_NEAR(p.view.PixelToX(r.left()), 0.0, 0.05);
    // left() + width() is the true edge; QRect::right() lies one pixel short of it.
    EXPECT_NEAR(p.view.PixelToX(r.left() + r.width()), 10.0, 0.05);
    // The tight tolerance holds only if YToPixel keeps fractions of a pixel.
    EXPECT_NEAR(p.view.PixelToY(p.view.YToPixel(150.0)), 150.0, 1e-9);
    EXPECT_GT(p.view.PixelToY(r.top()), p.view.PixelToY(r.bottom()));  // value grows upwards
}

TEST(PlotView, SaveBmpWritesTheWholeChartOnWhite) {
    ShownPlot p;
    p.view.SetPoints({0, 1, 2}, {5, 6, 7});
    QTemporaryDir dir;
    const QString path = dir.filePath("chart.png");  // the extension does not decide the format
    ASSERT_TRUE(p.view.SaveBmp(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    f.close();
    const QImage image(path, "BMP");
    EXPECT_EQ(image.size(), p.view.size());
    // A point in the corner, in the margin outside the axes, must be painted too.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    // The folder does not exist, so the failed write must be reported.
    EXPECT_FALSE(p.view.SaveBmp(dir.filePath("missing/chart.bmp")));
}

/*
 * Draws the program's icon in code, so no image file is loaded. One routine paints the scene in
 * coordinates of 128 x 128 and scales it to the size asked for; the icon collects one such pixmap
 * for each of several sizes.
 */
#include "ui/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvalen::ui {

namespace {

// A lifetime spectrum on a log axis, in the 128 x 128 frame of app/corvalen.svg.
constexpr QPointF Dots[] = {
    {30.0, 93.4}, {33.6, 93.4}, {37.2, 84.1}, {40.8, 43.9}, {44.4, 30.4}, {48.0, 35.0},
    {51.6, 39.3}, {55.2, 43.4}, {58.8, 47.0}, {62.4, 50.3}, {66.0, 53.3}, {69.6, 55.9},
    {73.2, 58.2}, {76.8, 60.3}, {80.4, 62.1}, {84.0, 63.7}, {87.6, 65.2}, {91.2, 66.6},
    {94.8, 67.9}, {98.4, 69.1}, {102.0, 70.3}, {105.6, 71.4}};

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; the clear fill keeps the corners outside the rounded
    // square transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 0.25, so the axis pen of 4 becomes one pixel wide.
    painter.scale(size / 128.0, size / 128.0);

    QLinearGradient background(0, 4, 0, 124);
    background.setColorAt(0, QColor(0x2c, 0x52, 0x82));
    background.setColorAt(1, QColor(0x1a, 0x2f, 0x4d));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);

    QPainterPath axes;
    axes.moveTo(24, 20);
    axes.lineTo(24, 104);
    axes.lineTo(112, 104);
    painter.setPen(QPen(QColor(0xe8, 0xee, 0xf5), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Otherwise drawPath would fill the open path with the gradient brush.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(axes);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x4d, 0x3d));
    for (const QPointF& dot : Dots) painter.drawEllipse(dot, 3, 3);
    return pixmap;
}

}  // namespace

QIcon CorvalenIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size));
    return icon;
}

}  // namespace corvalen::ui

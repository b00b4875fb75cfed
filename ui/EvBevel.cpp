#include "EvBevel.h"

#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

namespace corvalen::ui {

TEvBevel::TEvBevel(QWidget* parent) : QWidget(parent) {
    // Moves over the outline without a button held go on to the parent too (hover feedback).
    setMouseTracking(true);
}

void TEvBevel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 0));  // cosmetic one-pixel pen
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void TEvBevel::resizeEvent(QResizeEvent* event) {
    const int w = event->size().width();
    const int h = event->size().height();
    // The outline: the whole area minus its interior. With a side of 2 or less the interior
    // is empty and the whole area stays.
    const QRegion outline = QRegion(0, 0, w, h).subtracted(QRegion(1, 1, w - 2, h - 2));
    setMask(outline);
    QWidget::resizeEvent(event);
}

}  // namespace corvalen::ui

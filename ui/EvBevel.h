#pragma once
// TEvBevel: a hollow rectangle, a red outline one pixel wide with nothing inside. The widget's
// mask is that outline, renewed on every resize, so only the outline is painted and only the
// outline takes the mouse; everything inside and around it stays visible and clickable on the
// widget underneath. Mouse events that reach the outline are left unhandled and go on to the
// parent, so a frame laid over a chart never swallows the chart's clicks.
#include <QWidget>

namespace corvalen::ui {

class TEvBevel : public QWidget {
    Q_OBJECT
public:
    explicit TEvBevel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace corvalen::ui

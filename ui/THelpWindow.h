#pragma once
// The user manual, shipped inside the program as HTML and shown in a window of its own.
#include <QWidget>

class QTextBrowser;

namespace corvalen::ui {

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* owner);
    QTextBrowser* Browser = nullptr;
};

// The manual's address in the program's resources.
QString ManualUrl();

}  // namespace corvalen::ui

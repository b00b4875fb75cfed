#include "ui/TForm2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>

namespace corvalen::ui {

namespace {
qint64 RepaintInterval = 40;
}  // namespace

void TForm2::SetRepaintInterval(int milliseconds) { RepaintInterval = milliseconds; }

TForm2::TForm2(QWidget* owner)
    // Modal and owned by the main window, it stays above it; not above every window, since
    // the messages of a run ("Processing binary file failed!") must not hide behind it.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Corvalen"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(562, 60);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 16, 529, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
}

void TForm2::Start(int count) {
    ProgressBar1->setRange(0, count);
    ProgressBar1->setValue(0);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    FSincePump.invalidate();
    Pump();
}

void TForm2::Step(int position) {
    ProgressBar1->setValue(position);
    Idle();
}

void TForm2::Idle() {
    if (!FSincePump.isValid() || FSincePump.elapsed() >= RepaintInterval) Pump();
}

void TForm2::Pump() {
    // The window is application modal: input for other windows is refused while it shows.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FSincePump.start();
}

void TForm2::Finish() {
    FFinishing = true;
    hide();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    if (FFinishing) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace corvalen::ui

#pragma once
// The progress window of the open and shift commands. While it is shown it keeps the input
// of the program to itself (application modal, no close button, Escape ignored), and Step
// lets the windows repaint now and then, so long runs stay visible without letting the user
// start anything else.
#include <QDialog>
#include <QElapsedTimer>

class QProgressBar;

namespace corvalen::ui {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);

    QProgressBar* ProgressBar1 = nullptr;

    // Shows the window with the bar's maximum set to count, and paints it.
    void Start(int count);
    // Sets the bar to position and processes pending events when the display is due.
    void Step(int position);
    // Processes pending events when the display is due, the bar as it stands (while a
    // command waits for its workers).
    void Idle();
    // Hides the window; it is not used again.
    void Finish();

    // How often Step lets the windows repaint, in milliseconds (40; 0 at every step).
    static void SetRepaintInterval(int milliseconds);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Pump();
    QElapsedTimer FSincePump;
    bool FFinishing = false;
};

}  // namespace corvalen::ui

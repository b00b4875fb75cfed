#pragma once
// The options dialog of "Open binaries": how many bytes to skip at the start and at the end
// of every file. The four values live in the per-user settings of "Corvalen" (on Windows the
// registry key HKEY_CURRENT_USER\Software\Corvalen): "leading", "trailing" (0 or 1) and
// "leadingV", "trailingV" (the byte counts).
#include <QDialog>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSettings;
class QSpinBox;

namespace corvalen::ui {

class Prompts;

// The settings store of the binary options.
std::unique_ptr<QSettings> OpenBinaryOptions();

class TBinaryWizard : public QDialog {
    Q_OBJECT
public:
    // prompts shows the error box when the options cannot be stored.
    TBinaryWizard(QWidget* owner, Prompts& prompts);
    ~TBinaryWizard() override;

    QPushButton* Button1 = nullptr;
    QCheckBox* leadingCB = nullptr;
    QSpinBox* leadingSE = nullptr;
    QCheckBox* trailingCB = nullptr;
    QSpinBox* trailingSE = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // The counts to use: a spin edit's value while its box is ticked, otherwise 0.
    std::int32_t LeadingBytes() const;
    std::int32_t TrailingBytes() const;

    // Loads the stored options; a value that is missing or no 32-bit integer stops the
    // reading and writes all four values back from the controls as they stand.
    void FormCreate();
    // Enables the spin edit beside the clicked box exactly when that box is ticked.
    void CBClick(QObject* sender);
    // Stores the options (Ok). Throws when the settings cannot be written.
    void Button1Click();

private:
    void SaveOption(const QString& name, const QCheckBox* box, const QSpinBox* edit);
    Prompts& FPrompts;
    std::unique_ptr<QSettings> FRegistry;
};

}  // namespace corvalen::ui

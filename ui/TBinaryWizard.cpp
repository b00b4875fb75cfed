/*
 * Builds the small dialog that asks how many bytes to skip, and keeps its answers in the per-user
 * settings. The constructor creates the controls and then calls FormCreate, which fills them from
 * the store; Ok writes them back through Button1Click and closes the dialog. The byte counts are
 * read from the controls, not from the store, so they hold for this run even when storing fails.
 */
#include "ui/TBinaryWizard.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <limits>

#include "core/CorvalenError.h"
#include "ui/ErrorGuard.h"
#include "ui/Prompts.h"

namespace corvalen::ui {

// TForm1 keeps its "constantsFromInput" flag in this same store, so a new key must not clash with
// that name or with those of the dialog.
std::unique_ptr<QSettings> OpenBinaryOptions() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvalen"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Corvalen"), QStringLiteral("Corvalen"));
#endif
}

namespace {

// The full int range replaces the spin box's default of 0 to 99, which would clamp a larger stored
// count. The edit starts disabled because its check box starts unticked.
QSpinBox* UnboundedSpin(QWidget* parent, const char* name) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    edit->setValue(0);
    edit->setEnabled(false);
    return edit;
}

// Reads one stored 32-bit integer; false when it is missing or not such a number.
bool ReadInt(QSettings& store, const QString& name, int& value) {
    if (!store.contains(name)) return false;
    bool ok = false;
    // Reading 64 bits first lets the range test see an oversized number: 3000000000 parses here
    // and is then refused, not cut down to 32 bits.
    const qlonglong v = store.value(name).toLongLong(&ok);
    if (!ok || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = int(v);
    return true;
}

// A spin edit whose text is not a whole number (an emptied field) reads as 0.
int SpinValue(const QSpinBox* edit) { return edit->hasAcceptableInput() ? edit->value() : 0; }

}  // namespace

TBinaryWizard::TBinaryWizard(QWidget* owner, Prompts& prompts)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      FPrompts(prompts) {
    setObjectName(QStringLiteral("BinaryWizard"));
    setWindowTitle(QStringLiteral("Open binary file"));
    setFixedSize(250, 110);

    leadingCB = new QCheckBox(QStringLiteral("Ignore leading"), this);
    leadingCB->setObjectName(QStringLiteral("leadingCB"));
    leadingCB->setGeometry(16, 16, 108, 20);
    leadingSE = UnboundedSpin(this, "leadingSE");
    leadingSE->setGeometry(124, 14, 76, 24);
    trailingCB = new QCheckBox(QStringLiteral("Ignore trailing"), this);
    trailingCB->setObjectName(QStringLiteral("trailingCB"));
    trailingCB->setGeometry(16, 42, 108, 20);
    trailingSE = UnboundedSpin(this, "trailingSE");
    trailingSE->setGeometry(124, 40, 76, 24);
    Label1 = new QLabel(QStringLiteral("bytes"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(206, 16, 40, 20);
    Label2 = new QLabel(QStringLiteral("bytes"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(206, 42, 40, 20);
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(166, 76, 75, 25);
    Button1->setDefault(true);

    // The tab order starts at Ok and then goes through both rows from top to bottom.
    setTabOrder(Button1, leadingCB);
    setTabOrder(leadingCB, leadingSE);
    setTabOrder(leadingSE, trailingCB);
    setTabOrder(trailingCB, trailingSE);

    // clicked fires for the user's clicks and not for setChecked, which is why FormCreate sets the
    // enabled state of the edits itself.
    connect(leadingCB, &QCheckBox::clicked, this, [this] { CBClick(leadingCB); });
    connect(trailingCB, &QCheckBox::clicked, this, [this] { CBClick(trailingCB); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        // A store that cannot be written is reported; the dialog closes with Ok all the same.
        Guarded(this, FPrompts, [this] { Button1Click(); });
        accept();
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Comes last because it writes to the controls created above.
    FormCreate();
}

// Defined here, where QSettings is a complete type; the header only declares it, and the
// unique_ptr member needs the full type to delete it.
TBinaryWizard::~TBinaryWizard() = default;

// An unticked box gives 0 although its number stays visible in the disabled edit.
std::int32_t TBinaryWizard::LeadingBytes() const {
    return leadingCB->isChecked() ? SpinValue(leadingSE) : 0;
}

std::int32_t TBinaryWizard::TrailingBytes() const {
    return trailingCB->isChecked() ? SpinValue(trailingSE) : 0;
}

void TBinaryWizard::FormCreate() {
    FRegistry = OpenBinaryOptions();
    // A store that reports an error is neither read nor written, and the controls keep their
    // defaults: unticked and 0.
    if (FRegistry->status() == QSettings::NoError) {
        int value = 0;
        // The && chain stops at the first bad value, and later ones are not read. If "leading" is
        // 1 and "trailing" is missing, the first box is ticked, both numbers stay 0, and all four
        // values are then written back in that state.
        bool complete = ReadInt(*FRegistry, QStringLiteral("leading"), value);
        if (complete) leadingCB->setChecked(value != 0);
        complete = complete && ReadInt(*FRegistry, QStringLiteral("trailing"), value);
        if (complete) trailingCB->setChecked(value != 0);
        complete = complete && ReadInt(*FRegistry, QStringLiteral("leadingV"), value);
        if (complete) leadingSE->setValue(value);
        complete = complete && ReadInt(*FRegistry, QStringLiteral("trailingV"), value);
        if (complete) trailingSE->setValue(value);
        if (!complete) {
            SaveOption(QStringLiteral("leading"), leadingCB, leadingSE);
            SaveOption(QStringLiteral("trailing"), trailingCB, trailingSE);
            FRegistry->sync();
        }
    }
    leadingSE->setEnabled(leadingCB->isChecked());
    trailingSE->setEnabled(trailingCB->isChecked());
}

void TBinaryWizard::CBClick(QObject* sender) {
    if (sender == leadingCB) {
        leadingSE->setEnabled(leadingCB->isChecked());
    } else {
        trailingSE->setEnabled(trailingCB->isChecked());
    }
}

void TBinaryWizard::Button1Click() {
    SaveOption(QStringLiteral("leading"), leadingCB, leadingSE);
    SaveOption(QStringLiteral("trailing"), trailingCB, trailingSE);
    // setValue may only cache the value; sync forces the write, so that status can report a
    // failure. The exception thrown below is caught by the Guarded call around this method.
    FRegistry->sync();
    if (FRegistry->status() != QSettings::NoError)
        throw CorvalenError("The binary file options could not be stored in " +
                            FRegistry->fileName().toStdString());
}

void TBinaryWizard::SaveOption(const QString& name, const QCheckBox* box, const QSpinBox* edit) {
    // The number is stored even when the box is unticked, so it is there again when the user ticks
    // the box in a later run.
    FRegistry->setValue(name, box->isChecked() ? 1 : 0);
    FRegistry->setValue(name + QLatin1Char('V'), SpinValue(edit));
}

}  // namespace corvalen::ui

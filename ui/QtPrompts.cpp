/*
 * Runs each prompt as a modal Qt dialog with exec() and turns what the user did into a
 * PromptAnswer, a list or an optional. The message boxes share one path: BoxText normalises the
 * line ends, then KeepLines measures those lines and widens the box before it is shown. For
 * directories, TDirectoryChooser resolves the typed path and gives it to AcceptDirectory, which
 * asks its question through a callback from ChooseDirectory. Between calls QtPrompts keeps just
 * the folder of the last opened files.
 */
#include "ui/QtPrompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "output/OutputFile.h"
#include "ui/TextBytes.h"

namespace corvalen::ui {

namespace {

// None leaves the switch and reaches the final return, as would a value outside the enumeration.
QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::Question: return QMessageBox::Question;
        case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The existing-file question: Escape answers No, the title bar's close button Cancel.
class ReplaceBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set by ConfirmReplace once the buttons exist; the box owns the button. While it is null,
    // Escape is handled by QMessageBox.
    QAbstractButton* FNo = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The escape button of this box is the hidden Cancel, so QMessageBox itself would turn
        // Escape into Cancel. The key must be caught before it gets there.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && FNo) {
            FNo->click();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Our texts break their lines themselves. Qt's message box wraps anything wider than about
// 500 pixels once more, which tears those lines apart; the box is made wide enough for the
// longest line instead (within the width Qt allows a message box on this screen).
void KeepLines(QMessageBox& box) {
    // The label is found by the object name Qt gives it internally. If no such label exists, the
    // box keeps Qt's own wrapping.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return;
    const QFontMetrics metrics(label->font());
    int widest = 0;
    // Only line feeds separate lines here, so the text must have been through BoxText first; lines
    // parted by carriage returns would be measured as one long line.
    for (const QString& line : box.text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Qt's own limit of a message box's width, less room for the icon and the margins.
    int limit = 700;
    if (const QScreen* screen = box.screen()) {
        const int screenWidth = screen->availableGeometry().width();
        // An available width of 1920 gives min(1440, 1000) - 100 = 900, 1280 gives 800 - 100 =
        // 700, and 1024 gives 924.
        limit = (screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000)) - 100;
    }
    // With a limit of 900, a longest line of 500 pixels asks for 502, while one of 1200 gets 900
    // and is still wrapped. The outer max keeps the width from going negative on a very narrow
    // screen.
    label->setMinimumWidth(std::max(0, std::min(widest + 2, limit)));
}

}  // namespace

QString BoxText(const QString& text) {
    QString result = text;
    // Pairs must go first: "a\r\nb" becomes "a\nb", whereas replacing single carriage returns
    // first would give "a\n\nb", an extra blank line.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// *error is written only when the path is unusable, not when the user answers No, so a caller that
// starts with an empty string can tell the two refusals apart.
bool AcceptDirectory(const QString& path, const std::function<bool(const QString&)>& askYesNo,
                     QString* error) {
    const QFileInfo info(path);
    if (info.exists()) {
        if (info.isDir()) return true;
        if (error) *error = QStringLiteral("%1 is not a directory.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!askYesNo(QString::fromLatin1(CreateDirectoryQuestion))) return false;
    // mkpath also succeeds when the directory already exists, so one that appears while the
    // question is open is accepted.
    if (QDir().mkpath(path)) return true;
    if (error) *error = QStringLiteral("Cannot create %1.").arg(QDir::toNativeSeparators(path));
    return false;
}

void QtPrompts::Message(QWidget* parent, const QString& caption, const QString& text,
                        PromptIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Ok, parent);
    // Otherwise Qt guesses the format, and text that looks like markup would be rendered instead
    // of shown literally.
    box.setTextFormat(Qt::PlainText);
    KeepLines(box);
    box.exec();
}

PromptAnswer QtPrompts::YesNo(QWidget* parent, const QString& caption, const QString& text,
                              PromptIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    KeepLines(box);
    box.setDefaultButton(QMessageBox::No);
    // Escape and the close button both report No through this.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

PromptAnswer QtPrompts::YesNoCancel(QWidget* parent, const QString& caption, const QString& text,
                                    PromptIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, BoxText(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    KeepLines(box);
    // Enter answers Yes here, unlike in YesNo, where the default is No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        default: return PromptAnswer::Cancel;
    }
}

PromptAnswer QtPrompts::ConfirmReplace(QWidget* parent, const QString& path) {
    const std::string text = ReplaceQuestionText(TextBytes(path));
    ReplaceBox box(QMessageBox::Question, QString::fromLatin1(msg::ConfirmCaption),
                   BoxText(ShowBytes(text)), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    KeepLines(box);
    // One role for all four keeps them in this order on every desktop.
    auto* yes = box.addButton(QMessageBox::tr("&Yes"), QMessageBox::YesRole);
    auto* no = box.addButton(QMessageBox::tr("&No"), QMessageBox::YesRole);
    auto* noToAll = box.addButton(QMessageBox::tr("N&o to All"), QMessageBox::YesRole);
    auto* yesToAll = box.addButton(QMessageBox::tr("Yes to &All"), QMessageBox::YesRole);
    // Closing the box through its title bar "clicks" this hidden button.
    auto* cancel = box.addButton(QMessageBox::Cancel);
    cancel->hide();
    box.setEscapeButton(cancel);
    box.setDefaultButton(yes);
    box.FNo = no;
    box.exec();
    // For buttons added with a role, exec() returns no usable standard code, so the answer comes
    // from comparing button pointers. The hidden Cancel matches none of the four and falls through
    // to the last return.
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes) return PromptAnswer::Yes;
    if (clicked == no) return PromptAnswer::No;
    if (clicked == noToAll) return PromptAnswer::NoToAll;
    if (clicked == yesToAll) return PromptAnswer::YesToAll;
    return PromptAnswer::Cancel;
}

QStringList QtPrompts::OpenFiles(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& startDir) {
    // A start folder from the caller takes precedence over the remembered one.
    QFileDialog dialog(parent, caption, startDir.isEmpty() ? FLastOpenDir : startDir, filter);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    // Remembered even when the caller gave startDir; a cancelled dialog leaves the old folder in
    // place. The first file is enough, since the selection comes from one folder.
    if (!files.isEmpty()) FLastOpenDir = QFileInfo(files.first()).absolutePath();
    return files;
}

std::optional<QString> QtPrompts::ChooseDirectory(QWidget* parent, const QString& startDir) {
    // The callback refers to the dialog while it is still being constructed. This works because
    // the constructor only stores it and accept() calls it later; the constructor must not call
    // it. The question gets the chooser as parent and so appears over it.
    TDirectoryChooser dialog(parent, startDir, [&dialog](const QString& question) {
        return QMessageBox::question(&dialog, QStringLiteral("Confirm"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.ChosenDirectory();
}

TDirectoryChooser::TDirectoryChooser(QWidget* parent, const QString& startDir,
                                     std::function<bool(const QString&)> askYesNo)
    : QDialog(parent),
      FStartDir(QDir(startDir).absolutePath()),
      FAskYesNo(std::move(askYesNo)) {
    setObjectName(QStringLiteral("DirectoryChooser"));
    setWindowTitle(QStringLiteral("Select directory"));
    setSizeGripEnabled(true);
    resize(460, 420);

    FModel = new QFileSystemModel(this);
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    FModel->setRootPath(QString());
    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("DirectoryTree"));
    Tree->setModel(FModel);
    // Column 0, the name, is the one left visible.
    for (int column = 1; column < FModel->columnCount(); ++column) Tree->hideColumn(column);
    Tree->header()->hide();
    // A start directory that does not exist gives an invalid index: the tree then opens with
    // nothing selected, but the path field still shows the path.
    const QModelIndex start = FModel->index(FStartDir);
    Tree->setCurrentIndex(start);
    Tree->scrollTo(start);
    Tree->expand(start);

    PathEdit = new QLineEdit(QDir::toNativeSeparators(FStartDir), this);
    PathEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    // Must come after setModel, which creates this selection model, and after PathEdit, which the
    // lambda writes to. The link runs one way: typing a path does not move the tree.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    PathEdit->setText(QDir::toNativeSeparators(FModel->filePath(current)));
            });

    auto* hint = new QLabel(
        QStringLiteral("Choose a directory, or type the path of a new one."), this);
    hint->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("&Directory:"), this);
    label->setBuddy(PathEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the override below, so the dialog closes only once the path has been accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &TDirectoryChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TDirectoryChooser::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(Tree, 1);
    layout->addWidget(label);
    layout->addWidget(PathEdit);
    layout->addWidget(buttons);
    PathEdit->setFocus();
}

void TDirectoryChooser::accept() {
    const QString typed = QDir::fromNativeSeparators(PathEdit->text().trimmed());
    // A blank field leaves the chooser open without a message.
    if (typed.isEmpty()) return;
    // An absolute path ignores the start directory. With a start of /data/runs, typing "../new/"
    // gives /data/new.
    const QString path = QDir::cleanPath(QDir(FStartDir).absoluteFilePath(typed));
    QString error;
    if (AcceptDirectory(path, FAskYesNo, &error)) {
        // Stored before the dialog closes, because ChooseDirectory reads it as soon as exec()
        // returns.
        FChosen = path;
        QDialog::accept();
    } else if (!error.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), error);
    }
}

std::optional<QString> QtPrompts::SaveFile(QWidget* parent, const QString& caption,
                                           const QString& filter) {
    // Neither reads nor updates the folder remembered by OpenFiles.
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

// Blocks until the form closes; the caller keeps ownership and can read its controls afterwards.
int QtPrompts::RunDialog(QDialog& dialog) { return dialog.exec(); }

}  // namespace corvalen::ui

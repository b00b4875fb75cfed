#pragma once
// The Prompts of the real program: QMessageBox and QFileDialog (Qt's own dialogs, so that
// they look and behave the same on every desktop).
#include <QDialog>
#include <QString>
#include <functional>

#include "ui/Prompts.h"

class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace corvalen::ui {

class QtPrompts : public Prompts {
public:
    void Message(QWidget* parent, const QString& caption, const QString& text,
                 PromptIcon icon) override;
    PromptAnswer YesNo(QWidget* parent, const QString& caption, const QString& text,
                       PromptIcon icon) override;
    PromptAnswer YesNoCancel(QWidget* parent, const QString& caption, const QString& text,
                             PromptIcon icon) override;
    PromptAnswer ConfirmReplace(QWidget* parent, const QString& path) override;
    QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& filter,
                          const QString& startDir = QString()) override;
    std::optional<QString> ChooseDirectory(QWidget* parent, const QString& startDir) override;
    std::optional<QString> SaveFile(QWidget* parent, const QString& caption,
                                    const QString& filter) override;
    int RunDialog(QDialog& dialog) override;

private:
    QString FLastOpenDir;  // the open dialog starts where the last files were chosen
};

// Texts of ours separate lines by carriage returns; message boxes want line feeds.
QString BoxText(const QString& text);

inline constexpr const char* CreateDirectoryQuestion =
    "The specified directory does not exist. Create it?";

// What OK in the directory chooser does with the chosen path: an existing directory is
// taken; a missing one is offered for creation (askYesNo gets CreateDirectoryQuestion) and
// made together with its missing parents on Yes. Returns false to keep the chooser open
// (No, or a path that cannot be made or is no directory; then *error tells why, when given).
bool AcceptDirectory(const QString& path, const std::function<bool(const QString&)>& askYesNo,
                     QString* error = nullptr);

// The directory chooser of saving: a folder tree and a path field in which the user may also
// type a directory that does not exist yet. OK runs AcceptDirectory on the path (a relative
// path counts from the start directory); the chooser stays open when that refuses.
class TDirectoryChooser : public QDialog {
    Q_OBJECT
public:
    TDirectoryChooser(QWidget* parent, const QString& startDir,
                      std::function<bool(const QString&)> askYesNo);

    QLineEdit* PathEdit = nullptr;
    QTreeView* Tree = nullptr;

    // The chosen directory, absolute and clean (valid after OK).
    QString ChosenDirectory() const { return FChosen; }

    void accept() override;

private:
    QFileSystemModel* FModel = nullptr;
    QString FStartDir;
    QString FChosen;
    std::function<bool(const QString&)> FAskYesNo;
};

}  // namespace corvalen::ui

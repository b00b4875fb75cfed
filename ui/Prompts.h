#pragma once
// Every modal question and file choice of the windows goes through Prompts, so that tests
// can answer them (ScriptedPrompts) and the windows stay free of dialog code.
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace corvalen::ui {

enum class PromptIcon { None, Information, Warning, Error, Question };

// Results of the existing-file question and the length question; the values are the dialog
// result codes the output files' answer state uses.
enum class PromptAnswer { Yes = 6, No = 7, Cancel = 2, NoToAll = 9, YesToAll = 10 };

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message box with one OK button.
    virtual void Message(QWidget* parent, const QString& caption, const QString& text,
                         PromptIcon icon) = 0;

    // Yes / No / Cancel question (the length question of saving). Closing the box is Cancel.
    virtual PromptAnswer YesNoCancel(QWidget* parent, const QString& caption, const QString& text,
                                     PromptIcon icon) = 0;

    // Yes / No question; No is the default, and Escape or closing the box answers No.
    virtual PromptAnswer YesNo(QWidget* parent, const QString& caption, const QString& text,
                               PromptIcon icon) = 0;

    // The existing-file question: Yes, No, No to All, Yes to All; Yes is the default,
    // Escape answers No, closing the box answers Cancel.
    virtual PromptAnswer ConfirmReplace(QWidget* parent, const QString& path) = 0;

    // Several existing files in one folder, starting in startDir (empty: where the dialog
    // would start by itself); empty when cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& caption, const QString& filter,
                                  const QString& startDir = QString()) = 0;

    // A directory, starting at startDir; the user may type a directory that does not exist,
    // which is then offered for creation and created with its parents. Empty when cancelled.
    virtual std::optional<QString> ChooseDirectory(QWidget* parent, const QString& startDir) = 0;

    // A file to write (with the overwrite question of the dialog); empty when cancelled.
    virtual std::optional<QString> SaveFile(QWidget* parent, const QString& caption,
                                            const QString& filter) = 0;

    // Shows one of our own modal forms (binary options, maxima review) and returns its
    // result code (QDialog::Accepted, QDialog::Rejected or what done() was given).
    virtual int RunDialog(QDialog& dialog) = 0;
};

}  // namespace corvalen::ui

#pragma once
// Prompts for tests: answers come from queues filled by the test, and every question asked
// is recorded. An unexpected question (empty queue) answers Cancel (No for a Yes / No question) / nothing
// and is recorded.
#include <QDialog>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "Prompts.h"

namespace corvalen::ui {

class ScriptedPrompts : public Prompts {
public:
    struct Asked {
        QString kind;  // "message", "yesno", "yesnocancel", "replace", "open", "directory", "save", "dialog"
        QString caption;
        QString text;
        PromptIcon icon = PromptIcon::None;
    };

    std::deque<PromptAnswer> answers;              // YesNo, YesNoCancel and ConfirmReplace
    std::deque<QStringList> openFiles;             // OpenFiles
    std::deque<std::optional<QString>> directories;  // ChooseDirectory
    std::deque<std::optional<QString>> saveFiles;    // SaveFile
    // RunDialog: each handler gets the dialog while it would be shown (set its controls,
    // click its buttons) and returns the result code. Without a handler the dialog is
    // closed as by its close box (Rejected).
    std::deque<std::function<int(QDialog&)>> dialogs;
    std::vector<Asked> asked;
    std::vector<QString> openStartDirs;  // the folder each OpenFiles was to start in

    void Message(QWidget*, const QString& caption, const QString& text, PromptIcon icon) override {
        asked.push_back({"message", caption, text, icon});
    }
    PromptAnswer YesNo(QWidget*, const QString& caption, const QString& text,
                       PromptIcon icon) override {
        asked.push_back({"yesno", caption, text, icon});
        return Next(answers, PromptAnswer::No);
    }
    PromptAnswer YesNoCancel(QWidget*, const QString& caption, const QString& text,
                             PromptIcon icon) override {
        asked.push_back({"yesnocancel", caption, text, icon});
        return Next(answers, PromptAnswer::Cancel);
    }
    PromptAnswer ConfirmReplace(QWidget*, const QString& path) override {
        asked.push_back({"replace", "Confirm", path, PromptIcon::Question});
        return Next(answers, PromptAnswer::Cancel);
    }
    QStringList OpenFiles(QWidget*, const QString& caption, const QString& filter,
                          const QString& startDir = QString()) override {
        asked.push_back({"open", caption, filter, PromptIcon::None});
        openStartDirs.push_back(startDir);
        return Next(openFiles, QStringList{});
    }
    std::optional<QString> ChooseDirectory(QWidget*, const QString& startDir) override {
        asked.push_back({"directory", QString(), startDir, PromptIcon::None});
        return Next(directories, std::optional<QString>{});
    }
    std::optional<QString> SaveFile(QWidget*, const QString& caption, const QString& filter) override {
        asked.push_back({"save", caption, filter, PromptIcon::None});
        return Next(saveFiles, std::optional<QString>{});
    }

    int RunDialog(QDialog& dialog) override {
        asked.push_back({"dialog", dialog.windowTitle(), dialog.objectName(), PromptIcon::None});
        auto handler = Next(dialogs, std::function<int(QDialog&)>{});
        return handler ? handler(dialog) : int(QDialog::Rejected);
    }

    int Count(const QString& kind) const {
        int n = 0;
        for (const auto& a : asked) n += a.kind == kind ? 1 : 0;
        return n;
    }

private:
    template <typename Q, typename T>
    static T Next(Q& queue, T fallback) {
        if (!queue.empty()) {
            fallback = std::move(queue.front());
            queue.pop_front();
        }
        return fallback;
    }
};

}  // namespace corvalen::ui

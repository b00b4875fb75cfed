#pragma once
// What the window keeps between runs, beside the binary options of TBinaryWizard in the same
// per-user store: the fit width, the folder of the files opened last and whether saves write a
// record. Each value is read with its rule; one that breaks it reads as the default.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "output/OutputSettings.h"

namespace corvalen::ui {

class TWindowSettings {
public:
    // The fit width kept; FitWidth where none is kept or it breaks the fit width's rule.
    std::int32_t FitWidth() const;
    void SetFitWidth(std::int32_t width);

    // The folder of the files opened last, when it still is one; empty otherwise.
    QString LastFolder() const;
    void RememberFolderOf(const QStringList& files);

    // Whether each save writes a record beside its files (on unless switched off).
    bool WriteRecord() const;
    void SetWriteRecord(bool on);

    // The kind of file "Write as" chose last (LT where none is kept or it names none).
    TWriteAs WriteAs() const;
    void SetWriteAs(TWriteAs kind);
};

}  // namespace corvalen::ui

/*
 * Keeps a few named values in the store that OpenBinaryOptions returns, asking for it on each
 * call, so the class holds no state of its own. Values are checked when read, not when written.
 */
#include "ui/TWindowSettings.h"

#include <QFileInfo>
#include <QSettings>

#include "core/TNumerics.h"
#include "session/Settings.h"
#include "ui/TBinaryWizard.h"

namespace corvalen::ui {

namespace {

const QString FitWidthKey = QStringLiteral("fitWidth");
const QString LastFolderKey = QStringLiteral("lastFolder");
const QString WriteRecordKey = QStringLiteral("writeRecord");
const QString WriteAsKey = QStringLiteral("writeAs");

}  // namespace

std::int32_t TWindowSettings::FitWidth() const {
    bool ok = false;
    const int value = OpenBinaryOptions()->value(FitWidthKey).toInt(&ok);
    // A missing or non-numeric value leaves ok false. The default needs its namespace, since plain
    // FitWidth would name this method here.
    return ok && IsFitWidth(value) ? value : corvalen::FitWidth;
}

void TWindowSettings::SetFitWidth(std::int32_t width) {
    OpenBinaryOptions()->setValue(FitWidthKey, width);
}

QString TWindowSettings::LastFolder() const {
    const QString folder = OpenBinaryOptions()->value(LastFolderKey).toString();
    // Checked at each read, because the folder may have been deleted or its drive removed since it
    // was stored.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void TWindowSettings::RememberFolderOf(const QStringList& files) {
    if (files.isEmpty()) return;
    OpenBinaryOptions()->setValue(LastFolderKey, QFileInfo(files.first()).absolutePath());
}

bool TWindowSettings::WriteRecord() const {
    return OpenBinaryOptions()->value(WriteRecordKey, true).toBool();
}

void TWindowSettings::SetWriteRecord(bool on) { OpenBinaryOptions()->setValue(WriteRecordKey, on); }

TWriteAs TWindowSettings::WriteAs() const {
    const QString name = OpenBinaryOptions()->value(WriteAsKey).toString();
    return WriteAsNamed(name.toStdString()).value_or(TWriteAs::LT);
}

void TWindowSettings::SetWriteAs(TWriteAs kind) {
    // Stored by name rather than number, so reordering the enum does not change what a kept
    // setting means.
    OpenBinaryOptions()->setValue(WriteAsKey, QString::fromLatin1(WriteAsName(kind)));
}

}  // namespace corvalen::ui

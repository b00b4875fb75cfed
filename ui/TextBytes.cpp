/*
 * Converts between QString and byte strings, using UTF-8 for text and QFile's file name encoding
 * for paths.
 */
#include "ui/TextBytes.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace corvalen::ui {

QString ShowBytes(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    // Latin-1 gives every byte a character, so this cannot fail: a lone byte 0xB5, invalid as
    // UTF-8, shows as a micro sign.
    if (utf8.hasError()) return QString::fromLatin1(view);
    return text;
}

std::string TextBytes(const QString& text) { return text.toUtf8().toStdString(); }

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PathText(std::string_view bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace corvalen::ui

#pragma once
// Spectrum names, titles and file contents are bytes. The window shows them as UTF-8 when
// they are valid UTF-8, otherwise as Latin-1; what the user types goes back as UTF-8.
#include <QString>
#include <string>
#include <string_view>

namespace corvalen::ui {

QString ShowBytes(std::string_view bytes);
std::string TextBytes(const QString& text);

// File paths in the file system's own encoding.
std::string PathBytes(const QString& path);
QString PathText(std::string_view bytes);

}  // namespace corvalen::ui

#pragma once
// SHA-256 digests (OpenSSL's libcrypto) as lower-case hexadecimal text.
#include <optional>
#include <string>
#include <string_view>

namespace corvalen {

std::string Sha256Hex(std::string_view bytes);

// The digest of a file's bytes; nothing when the file cannot be opened or read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace corvalen

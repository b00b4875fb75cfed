/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and returns them as hexadecimal text.
 * Both functions feed one digest context and then finish it once; the file version does so in
 * pieces, so memory use does not grow with the file. Library failures throw, while a file that
 * cannot be opened or read gives an empty result.
 */
#include "record/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace corvalen {

namespace {

struct TDigest {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> FContext{EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free};
    TDigest() {
        if (!FContext || EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    void Update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(FContext.get(), data, size) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    }
    // Finishes the digest, so it must be the last call on the object: the context takes no more
    // data after the final step.
    std::string Hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(FContext.get(), digest.data(), &size) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
        static constexpr char Digits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(2 * size);
        // High half of the byte first: 0xA7 gives "a" and then "7", so the 32 bytes of a digest
        // become 64 characters.
        for (unsigned int i = 0; i < size; ++i) {
            hex.push_back(Digits[digest[i] >> 4]);
            hex.push_back(Digits[digest[i] & 0x0F]);
        }
        return hex;
    }
};

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    TDigest digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Hex();
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                            &std::fclose);
    if (!file) return std::nullopt;
    TDigest digest;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) digest.Update(buffer.data(), n);
        // A short read means either the end or an error, and only ferror tells them apart. A file
        // of exactly 65536 bytes fills the buffer once, and the next read of 0 bytes ends the
        // loop.
        if (n < buffer.size()) {
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    return digest.Hex();
}

}  // namespace corvalen

#pragma once
// What the fuzz targets accept: only the documented errors, and no infinity or NaN in data;
// and what they share: reading fields from the input, and a folder of their own to write in.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "core/CorvalenError.h"
#include "core/TSpectrum.h"

namespace corvalen::fuzz {

inline void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline void ExpectMessage(const CorvalenError& e, std::initializer_list<const char*> allowed) {
    for (const char* m : allowed)
        if (std::strcmp(e.what(), m) == 0) return;
    std::fprintf(stderr, "undocumented error: %s\n", e.what());
    std::abort();
}

inline void ExpectFiniteData(const TSpectrum& s) {
    for (double v : s.FData) Expect(std::isfinite(v), "finite data");
}

// The input taken apart front to back: single bytes, and fields of one length byte followed by
// that many bytes. Past the end every byte is 0 and every field empty.
class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    std::string Field() {
        const std::size_t n = std::min<std::size_t>(Byte(), FSize - FPos);
        std::string text(reinterpret_cast<const char*>(FData) + FPos, n);
        FPos += n;
        return text;
    }
    std::size_t Left() const { return FSize - FPos; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

// A folder of this process for the files of the runs, on a memory file system where there is
// one (files are synced to the disk, which would slow a run down), removed at exit.
inline const std::string& WorkFolder() {
    // Never destroyed: the exit handler below runs after the destructors of function statics
    // made before it was registered.
    static const std::string* const path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
        auto* pattern = new std::string(base + "/corvalen-fuzz-XXXXXX");
        Expect(::mkdtemp(pattern->data()) != nullptr, "work folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(WorkFolder(), ignored);
        });
        return pattern;
    }();
    return *path;
}

// The names in folder, "." and ".." left out.
inline std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// An empty folder `name` in the work folder, made anew.
inline std::string FreshFolder(const std::string& name) {
    const std::string path = WorkFolder() + "/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    Expect(std::filesystem::create_directory(path, ignored), "fresh folder");
    return path;
}

inline std::string FileBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

inline void PutFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Expect(file != nullptr, "write a file of the run");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace corvalen::fuzz

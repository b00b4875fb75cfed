#pragma once
// What the fuzz targets accept: only the documented errors, and no infinity or NaN in data.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

}  // namespace corvalen::fuzz

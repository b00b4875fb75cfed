// The binary .Chn spectrum: a 32-byte header, the counts as 32-bit little-endian integers, then
// a trailer of up to 512 bytes.
//
// Header bytes: 0-1 the 16-bit value -1; 2-3 detector number; 4-5 segment; 6-7 the start
// second as two ASCII digits; 8-11 real time and 12-15 live time, 32-bit counts of 20 ms ticks;
// 16-22 the start date as ASCII "DDMmmYY" and 23 "1" for years from 2000 on; 24-27 the start
// hour and minute as ASCII "HHMM"; 28-29 the number of the first channel; 30-31 the number of
// channels n. Trailer bytes: 0-1 the 16-bit value -101 or -102; ... 320 the length of the
// sample description, 321-383 its text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ReaderSupport.h"
#include "Readers.h"
#include "TSpectrum.h"

namespace corvalen {

namespace {

constexpr std::string_view Kind = ".Chn file";
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t TrailerSize = 512;
constexpr std::size_t DescriptionAt = 320;
constexpr std::size_t DescriptionMax = 63;

std::uint32_t Unsigned16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t Unsigned32(std::string_view b, std::size_t at) {
    return Unsigned16(b, at) | Unsigned16(b, at + 2) << 16;
}

std::int32_t Signed16(std::string_view b, std::size_t at) {
    const std::uint32_t u = Unsigned16(b, at);
    return u >= 0x8000 ? static_cast<std::int32_t>(u) - 0x10000 : static_cast<std::int32_t>(u);
}

bool PrintableAscii(std::string_view b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (b[i] < 0x20 || b[i] > 0x7e) return false;
    return true;
}

// The start as ISO 8601 text, or "" when the date and time fields are not of their form.
std::string StartOf(std::string_view header) {
    static constexpr const char* Months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    const int day = reader::Digits(header, 16, 2);
    const int year = reader::Digits(header, 21, 2);
    const int hour = reader::Digits(header, 24, 2);
    const int minute = reader::Digits(header, 26, 2);
    const int second = reader::Digits(header, 6, 2);
    if (day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return "";
    char month[3];
    for (int i = 0; i < 3; ++i) {
        const char c = header[18 + static_cast<std::size_t>(i)];
        month[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    int m = 0;
    while (m < 12 && std::memcmp(month, Months[m], 3) != 0) ++m;
    if (m == 12) return "";
    const int century = header[23] == '1' ? 2000 : 1900;
    return reader::IsoDateTime(century + year, m + 1, day, hour, minute, second);
}

}  // namespace

bool IsChn(std::string_view bytes) {
    if (bytes.size() < HeaderSize || Signed16(bytes, 0) != -1) return false;
    // The counts fit the size, or, where they do not, the date and time fields say that this
    // is a .Chn header whose count region is faulty.
    const std::uint64_t counts = std::uint64_t{4} * Unsigned16(bytes, 30);
    const std::uint64_t rest = bytes.size() - HeaderSize;
    if (rest >= counts && rest <= counts + TrailerSize) return true;
    return PrintableAscii(bytes, 16, 28);
}

void ReadChn(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    if (bytes.size() < HeaderSize)
        reader::Fail(Kind, fileName, "", "the file ends inside the 32-byte .Chn header");
    const std::uint32_t n = Unsigned16(bytes, 30);
    const std::uint64_t rest = bytes.size() - HeaderSize;
    const std::string says = "the .Chn header says " + std::to_string(n) + " channels";
    if (rest < std::uint64_t{4} * n) {
        std::string holds = std::to_string(rest / 4) + (rest / 4 == 1 ? " count" : " counts");
        if (rest % 4 != 0) holds += " and " + std::to_string(rest % 4) + (rest % 4 == 1 ? " byte" : " bytes");
        reader::Fail(Kind, fileName, "bytes 30-31", says + ", but the file holds " + holds + " after it");
    }
    const std::uint64_t trailer = rest - std::uint64_t{4} * n;
    if (trailer > TrailerSize)
        reader::Fail(Kind, fileName, "bytes 30-31",
                     says + ", but the file holds " + std::to_string(trailer) +
                         " bytes after their counts, more than the 512-byte trailer");
    if (n == 0) reader::Fail(Kind, fileName, "bytes 30-31", "the .Chn header says 0 channels");

    std::vector<double> values;
    reader::ReadGuarded([&] {
        values.resize(std::size_t{n} + 1);
        for (std::size_t k = 1; k <= n; ++k)
            values[k] = static_cast<double>(Unsigned32(bytes, HeaderSize + 4 * (k - 1)));
    });

    TMeasurement m;
    m.FFormat = TFormat::Chn;
    // Ticks of 20 ms: a division by 50 keeps whole seconds exact.
    m.FRealTime = static_cast<double>(Unsigned32(bytes, 8)) / 50.0;
    m.FLiveTime = static_cast<double>(Unsigned32(bytes, 12)) / 50.0;
    m.FStart = StartOf(bytes.substr(0, HeaderSize));

    std::string description;
    const std::string_view tail = bytes.substr(HeaderSize + std::size_t{4} * n);
    if (tail.size() > DescriptionAt && (Signed16(tail, 0) == -101 || Signed16(tail, 0) == -102)) {
        // Taken only when the trailer holds it whole.
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(tail[DescriptionAt]), DescriptionMax);
        if (tail.size() - DescriptionAt - 1 >= length) {
            description = std::string(tail.substr(DescriptionAt + 1, length));
            const std::size_t nul = description.find('\0');
            if (nul != std::string::npos) description.resize(nul);
        }
    }

    spectrum.FData = TVect(std::move(values));
    spectrum.FHeader.clear();
    spectrum.FOldTitle = std::move(description);
    spectrum.FMeasurement = std::move(m);
}

}  // namespace corvalen

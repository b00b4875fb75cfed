#pragma once
// A growable array of doubles indexed from 0. Growing keeps the elements and sets the new
// ones to 0; shrinking drops elements from the end. In channel data element 0 is not a
// channel: channel k is element k for k = 1 to the last index.
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace corvalen {

class TVect {
public:
    TVect() = default;
    explicit TVect(std::size_t length) : FItems(length, 0.0) {}
    TVect(std::initializer_list<double> items) : FItems(items) {}
    explicit TVect(std::vector<double> items) noexcept : FItems(std::move(items)) {}

    std::size_t Length() const noexcept { return FItems.size(); }
    void SetLength(std::size_t length) { FItems.resize(length, 0.0); }
    bool Empty() const noexcept { return FItems.empty(); }

    double& operator[](std::size_t i) noexcept { return FItems[i]; }
    double operator[](std::size_t i) const noexcept { return FItems[i]; }

    double* Data() noexcept { return FItems.data(); }
    const double* Data() const noexcept { return FItems.data(); }
    auto begin() noexcept { return FItems.begin(); }
    auto end() noexcept { return FItems.end(); }
    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }

    const std::vector<double>& Items() const noexcept { return FItems; }
    bool operator==(const TVect&) const = default;

private:
    std::vector<double> FItems;
};

// The number of channels of channel data: its last index, 0 when it has no element.
inline std::size_t ChannelCount(const TVect& data) noexcept {
    return data.Empty() ? 0 : data.Length() - 1;
}

}  // namespace corvalen

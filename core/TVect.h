#pragma once
// A growable array of doubles indexed from 0. Growing keeps the elements and sets the new
// ones to 0; shrinking drops elements from the end. In channel data element 0 is not a
// channel: channel k is element k for k = 1 to the last index.
#include <cstddef>
#include <cstdint>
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
    // A copy is other contents as far as Stamp goes; moved contents keep their stamp, and the
    // moved-from array counts as changed.
    TVect(const TVect& other) : FItems(other.FItems) {}
    TVect(TVect&& other) noexcept : FItems(std::move(other.FItems)), FStamp(other.FStamp) {
        other.FStamp = 0;
    }
    TVect& operator=(const TVect& other) {
        FItems = other.FItems;
        FStamp = 0;
        return *this;
    }
    TVect& operator=(TVect&& other) noexcept {
        if (this != &other) {
            FItems = std::move(other.FItems);
            FStamp = other.FStamp;
            other.FStamp = 0;
        }
        return *this;
    }

    std::size_t Length() const noexcept { return FItems.size(); }
    void SetLength(std::size_t length) {
        FStamp = 0;
        FItems.resize(length, 0.0);
    }
    bool Empty() const noexcept { return FItems.empty(); }

    // Every non-const access counts as a change (see Stamp); reads through a const array do not.
    double& operator[](std::size_t i) noexcept {
        FStamp = 0;
        return FItems[i];
    }
    double operator[](std::size_t i) const noexcept { return FItems[i]; }

    double* Data() noexcept {
        FStamp = 0;
        return FItems.data();
    }
    const double* Data() const noexcept { return FItems.data(); }
    auto begin() noexcept {
        FStamp = 0;
        return FItems.begin();
    }
    auto end() noexcept {
        FStamp = 0;
        return FItems.end();
    }
    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }

    const std::vector<double>& Items() const noexcept { return FItems; }
    bool operator==(const TVect& other) const { return FItems == other.FItems; }

    // A number that names the array's present contents within this process: it stays the same
    // while the array is not changed and is never given to other contents, of this array or of
    // any other (a copy gets its own). Results computed from the array (the fit's) stay valid
    // while its stamp is the one they were computed at. Every change goes through a non-const
    // member (element access, Data, begin/end, SetLength, assignment), and each of them drops
    // the stamp; a reference or pointer from one of them is to be written through before the
    // next Stamp, not after. Like any change, not to be called on one array from two threads
    // at once.
    std::uint64_t Stamp() const noexcept {
        if (FStamp == 0) FStamp = NextStamp();
        return FStamp;
    }

private:
    static std::uint64_t NextStamp() noexcept;

    std::vector<double> FItems;
    mutable std::uint64_t FStamp = 0;  // 0: none given since the last change
};

// The number of channels of channel data: its last index, 0 when it has no element.
inline std::size_t ChannelCount(const TVect& data) noexcept {
    return data.Empty() ? 0 : data.Length() - 1;
}

}  // namespace corvalen

/*
 * Gives array contents unique stamps, from 1 since 0 means none.
 */
#include "TVect.h"

#include <atomic>

namespace corvalen {

std::uint64_t TVect::NextStamp() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace corvalen

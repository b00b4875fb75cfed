#pragma once
// The way both programs and the Python module work through many files on several cores: the
// files are taken up in their order, each worker with a fit work object of its own, and once a
// file has failed no later one is taken up, so the first failure in file order is always found
// and nothing after it is done needlessly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvalen {

class TNumerics;

// The work memory of item i in bytes, as far as it can be told before the work: what the
// workers may have in flight together is bounded by WorkMemoryBudget (one item always runs).
using TWorkCost = std::function<std::uint64_t(std::size_t index)>;

// The share of the machine's available memory (MemAvailable, else the free pages) that the
// files in flight may take together: half of it. Without a way to tell, no bound.
inline constexpr double WorkMemoryShare = 0.5;
std::uint64_t WorkMemoryBudget();

// The most a file of this many bytes needs while it is read and its maximum searched: the
// counts as doubles (8 bytes a channel), the lean search's arrays (24) and the reader's room
// (8), for the densest text of two bytes a channel ("1" and a line end) and the binary
// reader's four; plus the file's bytes.
inline constexpr std::uint64_t WorkBytesPerChannel = 40;
std::uint64_t FileWorkMemory(std::uint64_t fileBytes, bool binary);
// FileWorkMemory of each path's present size (0 for what cannot be looked at).
TWorkCost FileWorkCosts(const std::vector<std::string>& paths, bool binary);

// Work on the file at index i with the worker's fit work object; false when the file failed.
using TIndexWork = std::function<bool(std::size_t index, TNumerics& numerics)>;

// Calls work(i, numerics) for the indices 0 .. count - 1, taken in ascending order by
// min(jobs, count) workers (the calling thread alone when that is at most 1), each with a
// TNumerics of the given fit width. After a call returned false for index i no index above i is
// taken up; every index below the lowest failure has been worked on when this returns. An
// exception out of work counts as a failure at its index; once every worker has stopped, the
// exception of the lowest such index is thrown on. With cost, a worker waits before an index
// while the work memory in flight and that index's would pass WorkMemoryBudget: jobs is a
// ceiling.
void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work,
                 const TWorkCost& cost = {});
// The same with a budget of the caller's (for tests and benchmarks).
void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work,
                 const TWorkCost& cost, std::uint64_t budget);


// Work on item i with the worker's fit work object; what it finds it keeps for the delivery.
using TItemWork = std::function<void(std::size_t index, TNumerics& numerics)>;
// Takes item i over on the calling thread, in ascending order; false stops the run there.
using TItemDelivery = std::function<bool(std::size_t index)>;

// Calls work(i, numerics) for i = 0 .. count - 1 on min(jobs, count) worker threads (at least
// one; the calling thread itself when jobs is at most 1 and no idle is given), each with a
// TNumerics of the given fit width, taken up in ascending order and never more than `ahead`
// items beyond the last one delivered; and deliver(i) on the calling thread in
// ascending order, each once work(i) has returned. While the calling thread waits it calls
// idle() about every idleMilliseconds (when idle is given). Once deliver returns false or
// throws, no further item is taken up or delivered; the call returns (or throws on) after every
// worker has stopped. An exception out of work(i) is thrown on when item i's turn comes, in
// place of its delivery. With cost, a worker waits before an item while the work memory in
// flight and that item's would pass WorkMemoryBudget, as WorkInOrder does.
void WorkAheadInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, std::size_t ahead,
                      const TItemWork& work, const TItemDelivery& deliver,
                      const std::function<void()>& idle = {}, int idleMilliseconds = 20,
                      const TWorkCost& cost = {});

}  // namespace corvalen

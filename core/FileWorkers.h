#pragma once
// The way both programs and the Python module work through many files on several cores: the
// files are taken up in their order, each worker with a fit work object of its own, and once a
// file has failed no later one is taken up, so the first failure in file order is always found
// and nothing after it is done needlessly.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvalen {

class TNumerics;

// Work on the file at index i with the worker's fit work object; false when the file failed.
using TIndexWork = std::function<bool(std::size_t index, TNumerics& numerics)>;

// Calls work(i, numerics) for the indices 0 .. count - 1, taken in ascending order by
// min(jobs, count) workers (the calling thread alone when that is at most 1), each with a
// TNumerics of the given fit width. After a call returned false for index i no index above i is
// taken up; every index below the lowest failure has been worked on when this returns. An
// exception out of work counts as a failure at its index; once every worker has stopped, the
// exception of the lowest such index is thrown on.
void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work);


// Work on item i with the worker's fit work object; what it finds it keeps for the delivery.
using TItemWork = std::function<void(std::size_t index, TNumerics& numerics)>;
// Takes item i over on the calling thread, in ascending order; false stops the run there.
using TItemDelivery = std::function<bool(std::size_t index)>;

// Calls work(i, numerics) for i = 0 .. count - 1 on min(jobs, count) worker threads (at least
// one), each with a TNumerics of the given fit width, taken up in ascending order and never
// more than `ahead` items beyond the last one delivered; and deliver(i) on the calling thread in
// ascending order, each once work(i) has returned. While the calling thread waits it calls
// idle() about every idleMilliseconds (when idle is given). Once deliver returns false or
// throws, no further item is taken up or delivered; the call returns (or throws on) after every
// worker has stopped. An exception out of work(i) is thrown on when item i's turn comes, in
// place of its delivery.
void WorkAheadInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, std::size_t ahead,
                      const TItemWork& work, const TItemDelivery& deliver,
                      const std::function<void()>& idle = {}, int idleMilliseconds = 20);

}  // namespace corvalen

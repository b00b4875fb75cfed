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

}  // namespace corvalen

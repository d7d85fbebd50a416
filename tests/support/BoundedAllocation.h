// A bound on single allocations while the fuzzing step runs, as a host on a small device has
// one: a request beyond it throws std::bad_alloc. Without it a huge `index` in a fuzzed file
// would ask for terabytes, which AddressSanitizer answers by ending the process instead of
// throwing. A program that links channeldef_bounded_allocation gets the replaced operator new.
#pragma once

#include <cstddef>

namespace channeldef::test {

constexpr std::size_t kLargestAllocation = std::size_t{16} << 20;

// While alive, allocations on this thread larger than kLargestAllocation fail.
class AllocationBound {
public:
    AllocationBound();
    ~AllocationBound();
    AllocationBound(const AllocationBound&) = delete;
    AllocationBound& operator=(const AllocationBound&) = delete;
};

// While alive, counts the allocations on this thread and makes the `failAt`-th of them throw
// std::bad_alloc (0: none fails), as a device that runs out of memory in the middle of a step.
// An AllocationFailurePause (AllocationPause.h) leaves the allocations of its thread uncounted.
class AllocationFailure {
public:
    explicit AllocationFailure(std::size_t failAt);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // Allocations counted so far, the failed one included.
    std::size_t Count() const;
    bool Failed() const;
};

}  // namespace channeldef::test

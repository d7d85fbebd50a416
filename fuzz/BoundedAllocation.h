// A bound on single allocations while the fuzzing step runs, as a host on a small device has
// one: a request beyond it throws std::bad_alloc. Without it a huge `index` in a fuzzed file
// would ask for terabytes, which AddressSanitizer answers by ending the process instead of
// throwing. The program that links BoundedAllocation.cpp gets the replaced operator new.
#pragma once

#include <cstddef>

namespace channeldef::fuzz {

constexpr std::size_t kLargestAllocation = std::size_t{16} << 20;

// While alive, allocations on this thread larger than kLargestAllocation fail.
class AllocationBound {
public:
    AllocationBound();
    ~AllocationBound();
    AllocationBound(const AllocationBound&) = delete;
    AllocationBound& operator=(const AllocationBound&) = delete;
};

}  // namespace channeldef::fuzz

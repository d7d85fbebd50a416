// Makes one chosen allocation fail. The test program that links FailingAllocator.cpp replaces
// the global operator new and operator delete with counting versions: once armed with N, the
// N-th allocation from then on throws std::bad_alloc, and every later one succeeds again.
#pragma once

#include <cstddef>

namespace channeldef::test {

// Counts allocations from now on and makes the `n`-th of them (1 for the next) fail.
void ArmAllocationFailure(std::size_t n);
// Stops counting; true when the armed allocation was reached and failed.
bool DisarmAllocationFailure();
// Allocations counted since the last ArmAllocationFailure.
std::size_t AllocationsSinceArmed();
// Allocations made through operator new and not yet released.
long LiveAllocations();
// Bytes they hold, as the C library serves them; the most they held since ResetPeakBytes.
std::size_t LiveBytes();
std::size_t PeakBytesSinceReset();
void ResetPeakBytes();

// While alive, allocations on this thread are neither counted nor failed: for test code such as
// a log sink that runs in the middle of the code under test.
class AllocationFailurePause {
public:
    AllocationFailurePause();
    ~AllocationFailurePause();
    AllocationFailurePause(const AllocationFailurePause&) = delete;
    AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;
};

}  // namespace channeldef::test

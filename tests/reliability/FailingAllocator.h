// Makes one chosen allocation fail. The test program that links FailingAllocator.cpp replaces
// the global operator new and operator delete with counting versions: once armed with N, the
// N-th allocation from then on throws std::bad_alloc, and every later one succeeds again. The
// bytes live are counted too. An AllocationFailurePause (support/AllocationPause.h) leaves the
// allocations of its thread uncounted and unfailed.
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
// Bytes of those allocations, as the C allocator sized them, and the most of them live at once
// since the last ResetPeakLiveBytes.
std::size_t LiveBytes();
std::size_t PeakLiveBytes();
void ResetPeakLiveBytes();

}  // namespace channeldef::test

// A pause of the allocation failures that the test programs' replaced operator new makes
// (BoundedAllocation.h, FailingAllocator.h), for test code that runs in the middle of the code
// under test, such as a log sink.
#pragma once

namespace channeldef::test {

// While alive, allocations on this thread are neither counted nor failed.
class AllocationFailurePause {
public:
    AllocationFailurePause();
    ~AllocationFailurePause();
    AllocationFailurePause(const AllocationFailurePause&) = delete;
    AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;
};

// True while an AllocationFailurePause is alive on this thread.
bool AllocationFailurePaused();

}  // namespace channeldef::test

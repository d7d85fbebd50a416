/*
 * Counts the live pauses per thread, so nested pauses end only when the outermost one is
 * destroyed.
 */
#include "support/AllocationPause.h"

namespace channeldef::test {

namespace {

thread_local int t_paused = 0;

}  // namespace

AllocationFailurePause::AllocationFailurePause() { ++t_paused; }
AllocationFailurePause::~AllocationFailurePause() { --t_paused; }

bool AllocationFailurePaused() { return t_paused > 0; }

}  // namespace channeldef::test

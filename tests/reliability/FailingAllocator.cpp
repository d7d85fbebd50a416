#include "FailingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/AllocationPause.h"

namespace channeldef::test {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_failed{false};
std::atomic<std::size_t> g_countdown{0};
std::atomic<std::size_t> g_counted{0};
std::atomic<long> g_live{0};
std::atomic<std::size_t> g_liveBytes{0};
std::atomic<std::size_t> g_peakBytes{0};

// Bytes as the allocator hands them out, so that a release takes off what its allocation added.
void CountBytes(std::size_t size) {
    const std::size_t live = g_liveBytes += size;
    std::size_t peak = g_peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // one: with live 100 and peak 80, a rival's 120 stands.
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
}

// Memory of `size` bytes, at a multiple of `alignment` when that is above malloc's own.
void* Obtain(std::size_t size, std::size_t alignment) {
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size == 0 ? 1 : size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (!AllocationFailurePaused() && g_armed.load()) {
        ++g_counted;
        if (--g_countdown == 0) {
            g_armed = false;
            g_failed = true;
            throw std::bad_alloc();
        }
    }
    void* memory = Obtain(size, alignment);
    if (memory == nullptr) throw std::bad_alloc();
    ++g_live;
    CountBytes(malloc_usable_size(memory));
    return memory;
}

void Release(void* memory) noexcept {
    if (memory == nullptr) return;
    --g_live;
    // The size must be read before free, while the block is still valid.
    g_liveBytes -= malloc_usable_size(memory);
    std::free(memory);
}

}  // namespace

void ArmAllocationFailure(std::size_t n) {
    g_failed = false;
    g_counted = 0;
    g_countdown = n;
    // Set last, so that no allocation counts against an old countdown; 0 arms nothing.
    g_armed = n > 0;
}

bool DisarmAllocationFailure() {
    g_armed = false;
    return g_failed.load();
}

std::size_t AllocationsSinceArmed() { return g_counted.load(); }

long LiveAllocations() { return g_live.load(); }

std::size_t LiveBytes() { return g_liveBytes.load(); }

std::size_t PeakLiveBytes() { return g_peakBytes.load(); }

void ResetPeakLiveBytes() { g_peakBytes = g_liveBytes.load(); }

}  // namespace channeldef::test

// The replaceable forms, so that every allocation is counted and released in pairs.
void* operator new(std::size_t size) { return channeldef::test::Allocate(size); }
void* operator new[](std::size_t size) { return channeldef::test::Allocate(size); }
void operator delete(void* memory) noexcept { channeldef::test::Release(memory); }
void operator delete[](void* memory) noexcept { channeldef::test::Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { channeldef::test::Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { channeldef::test::Release(memory); }
// The nothrow forms too: a sanitizer runtime's own versions would not pair with these.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return channeldef::test::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    channeldef::test::Release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    channeldef::test::Release(memory);
}
// The aligned forms, which large read buffers use.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return channeldef::test::Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory, std::align_val_t) noexcept { channeldef::test::Release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    channeldef::test::Release(memory);
}

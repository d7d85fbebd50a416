/*
 * Replaces the program's global operator new and delete with versions over malloc and free that
 * can run out of memory on purpose. The replaced forms of new reach one allocator, which consults
 * thread-local state before it asks for memory. The two guard classes only set that state, so a
 * limit or a planned failure affects just the thread that created the guard.
 */
#include "support/BoundedAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "support/AllocationPause.h"

namespace channeldef::test {
namespace {

// A depth rather than a flag, so that an inner bound ending leaves an outer one in force.
thread_local int t_bounded = 0;
thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local std::size_t t_failAt = 0;

// Memory of `size` bytes, at a multiple of `alignment` when that is above malloc's own.
void* Obtain(std::size_t size, std::size_t alignment) {
    // malloc(0) may return null, which the caller would take for exhausted memory.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size == 0 ? 1 : size);
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (t_bounded > 0 && size > kLargestAllocation) throw std::bad_alloc();
    // Equality fails a single allocation, so later ones succeed and recovery can be observed. With
    // 0 none matches, since the count is incremented first.
    if (t_counting && !AllocationFailurePaused() && ++t_count == t_failAt) throw std::bad_alloc();
    void* memory = Obtain(size, alignment);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

AllocationBound::AllocationBound() { ++t_bounded; }
AllocationBound::~AllocationBound() { --t_bounded; }

AllocationFailure::AllocationFailure(std::size_t failAt) {
    t_count = 0;
    t_failAt = failAt;
    t_counting = true;
}
AllocationFailure::~AllocationFailure() { t_counting = false; }
std::size_t AllocationFailure::Count() const { return t_count; }
// Counting goes on after the failure, hence `>=`.
bool AllocationFailure::Failed() const { return t_failAt != 0 && t_count >= t_failAt; }

}  // namespace channeldef::test

void* operator new(std::size_t size) { return channeldef::test::Allocate(size); }
void* operator new[](std::size_t size) { return channeldef::test::Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
// The nothrow forms too: a sanitizer runtime's own versions would not pair with these.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return channeldef::test::Allocate(size);
    } catch (const std::bad_alloc&) {
        // An exception leaving this noexcept function would end the process.
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
// The aligned forms, which large read buffers use.
void* operator new(std::size_t size, std::align_val_t alignment) {
    return channeldef::test::Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }

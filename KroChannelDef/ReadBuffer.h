// The buffer that a load reads each file into, kept from file to file and released once the load
// is done. Its bytes start on a page boundary: on some processors the kernel copies out of the
// page cache several times slower to a destination a few bytes into a page, which is where the
// large blocks of malloc start (on an x86-64 server, 16 bytes in: 68 ms instead of 17 for the
// 164 MB of the benchmark's large set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

namespace channeldef {

// A text that the scanner may change in place: `size` bytes at `data`, then a NUL.
struct MutableText {
    char* data;
    std::size_t size;
};

class ReadBuffer {
public:
    // Makes the buffer `size` bytes long, followed by a NUL. Bytes that it held stay as they
    // were where it did not have to grow; bytes that it adds are not cleared, as the reader
    // writes them before anything reads them.
    void resize(std::size_t size) {
        if (size >= m_capacity) Grow(size + 1);
        m_size = size;
        m_bytes.get()[size] = '\0';
    }
    char* data() { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    // As much as a size and the page rounding can reach without overflow.
    static constexpr std::size_t max_size() { return PTRDIFF_MAX / 2; }
    void clear() noexcept {
        if (m_bytes) resize(0);
    }
    void Release() noexcept {
        m_bytes.reset();
        m_size = m_capacity = 0;
    }

    std::string_view View() const { return {m_bytes.get(), m_size}; }
    MutableText Text() { return {m_bytes.get(), m_size}; }

private:
    static constexpr std::size_t kPage = 4096;
    struct Free {
        void operator()(char* bytes) const noexcept {
            ::operator delete (bytes, std::align_val_t{kPage});
        }
    };

    // At least doubles, so that a load's files cost their sizes in growth once.
    void Grow(std::size_t needed) {
        std::size_t capacity = m_capacity * 2 > needed ? m_capacity * 2 : needed;
        capacity = (capacity + kPage - 1) / kPage * kPage;
        Release();  // the old bytes need not stay, and a failed allocation leaves none
        m_bytes.reset(static_cast<char*>(::operator new (capacity, std::align_val_t{kPage})));
        m_capacity = capacity;
    }

    std::unique_ptr<char, Free> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace channeldef

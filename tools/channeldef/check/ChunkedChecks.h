// Checks of many independent items, such as every definition of a large set, on worker threads.
// Each chunk of items adds its diagnostics to findings of its own, which then join the check's
// findings in the order of the items, so that the report is the one that checking the items one
// after the other gives. Checks that add diagnostics and errors of definitions may run so; the
// reasons why a channel fails (FailChannel) are kept by one thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Diagnostics.h"
#include "UsableCpus.h"

namespace channeldef::tool {

// Below this many items one thread checks them, as threads would cost more than they save.
constexpr std::size_t kChunkedChecksFrom = 2048;

// Calls check(begin, end, local) for chunks [begin, end) of the items 0 to count - 1, and adds
// what each added to `local` to `findings`, chunk after chunk. An exception of a check (exhausted
// memory) is passed on once every thread has stopped.
template <typename Check>
void CheckInChunks(std::size_t count, Findings& findings, const Check& check) {
    const unsigned threads = std::min(UsableCpus(), 32u);
    if (count < kChunkedChecksFrom || threads < 2) {
        check(std::size_t{0}, count, findings);
        return;
    }
    const std::size_t chunks = std::size_t{threads} * 4;
    const std::size_t size = (count + chunks - 1) / chunks;
    std::vector<Findings> locals(chunks);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        for (std::size_t chunk; (chunk = next++) < chunks;) {
            const std::size_t begin = std::min(count, chunk * size);
            try {
                check(begin, std::min(count, begin + size), locals[chunk]);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next = chunks;
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads started, and this one, do the work
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
    for (Findings& local : locals) findings.Append(std::move(local));
}

}  // namespace channeldef::tool

// Runs code on a thread with a small stack, as hosts on small devices call the library.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace channeldef::test {

// The stack of a host thread on a small device.
constexpr std::size_t kSmallHostStack = 256 * 1024;

// Runs `body` on a new thread with a stack of `stackBytes` and waits for it; an exception thrown
// by `body` is rethrown here.
inline void RunOnSmallStack(const std::function<void()>& body,
                            std::size_t stackBytes = kSmallHostStack) {
    struct Job {
        const std::function<void()>* body;
        std::exception_ptr error;
    } job{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* context) -> void* {
            auto* running = static_cast<Job*>(context);
            try {
                (*running->body)();
            } catch (...) {
                running->error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error("pthread_create failed: " + std::to_string(created));
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace channeldef::test

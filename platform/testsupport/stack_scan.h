#pragma once

// Test-only: runs code on a stack of the test's own, which the test then searches for bytes
// that code should have wiped.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform::testing {

// Runs `body` on a thread whose stack is `stack`, which the test reads afterwards.
inline void RunOnStack(std::uint8_t* stack, std::size_t size, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack, size), 0);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

inline bool Holds(const std::uint8_t* hay, std::size_t size, const void* needle, std::size_t length)
{
    const auto* n = static_cast<const std::uint8_t*>(needle);
    return std::search(hay, hay + size, n, n + length) != hay + size;
}

// Leaves its bytes on the stack, as a buffer that nobody wipes does: the control that shows
// a search finds what is left.
[[gnu::noinline]] inline void LeaveOnStack(const std::uint8_t* bytes, std::size_t n)
{
    volatile std::uint8_t buffer[64];
    for (std::size_t i = 0; i < n && i < sizeof buffer; ++i)
        buffer[i] = bytes[i];
}

} // namespace platform::testing

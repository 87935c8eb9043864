#pragma once

// Test-only: a gate that holds the threads passing it while it is closed, so that a test can
// keep a worker inside a call and look at what waits behind it.

#include <condition_variable>
#include <mutex>

namespace platform::testing {

class Gate {
public:
    explicit Gate(bool open = true) : m_Open(open) { }

    // Returns at once while open; else waits until opened.
    void Pass()
    {
        std::unique_lock lock(m_Lock);
        ++m_Waiting;
        m_Changed.wait(lock, [this] { return m_Open; });
        --m_Waiting;
    }
    void Close()
    {
        std::lock_guard lock(m_Lock);
        m_Open = false;
    }
    void Open()
    {
        {
            std::lock_guard lock(m_Lock);
            m_Open = true;
        }
        m_Changed.notify_all();
    }
    // Threads held at the gate now.
    int Waiting()
    {
        std::lock_guard lock(m_Lock);
        return m_Waiting;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Open;
    int m_Waiting = 0;
};

} // namespace platform::testing

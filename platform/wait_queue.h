#pragma once

// The locked first-in first-out queue between threads: producers push copies, a consumer takes
// them without waiting or waits for one, up to a deadline on the queue's clock. Stop wakes every
// wait and makes pops fail until Restart; what is queued stays.

#include "platform/clock.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

namespace detail {

// A ring that doubles when full and keeps its slots when drained: a steady stream of pushes
// and pops allocates nothing. A taken item's slot is emptied at once, so it holds nothing.
template <typename T> class GrowingStore {
public:
    bool Full() const noexcept { return false; }
    void PushBack(T&& item)
    {
        if (m_Count == m_Slots.size())
            Grow();
        m_Slots[(m_Read + m_Count) % m_Slots.size()].emplace(std::move(item));
        ++m_Count;
    }
    T& Back() noexcept { return *m_Slots[(m_Read + m_Count - 1) % m_Slots.size()]; }
    T TakeFront()
    {
        std::optional<T>& slot = m_Slots[m_Read];
        T item = std::move(*slot);
        slot.reset();
        m_Read = (m_Read + 1) % m_Slots.size();
        if (--m_Count == 0 && m_Slots.size() > kKeptSlots)
            Release();
        return item;
    }
    std::size_t Size() const noexcept { return m_Count; }
    void Clear() noexcept
    {
        for (std::optional<T>& slot : m_Slots)
            slot.reset();
        m_Read = 0;
        m_Count = 0;
        if (m_Slots.size() > kKeptSlots)
            Release();
    }
    // The slots held, in use or not.
    std::size_t Slots() const noexcept { return m_Slots.size(); }

    // A ring that a burst grew beyond this many slots is given back whole once drained.
    static constexpr std::size_t kKeptSlots = 256;

private:
    static constexpr std::size_t kFirstSlots = 8;

    void Release() noexcept
    {
        std::vector<std::optional<T>>().swap(m_Slots);
        m_Read = 0;
    }

    // The items move to the front of a ring twice the size, oldest first.
    void Grow()
    {
        std::vector<std::optional<T>> grown(m_Slots.empty() ? kFirstSlots : 2 * m_Slots.size());
        for (std::size_t i = 0; i < m_Count; ++i)
            grown[i].emplace(std::move(*m_Slots[(m_Read + i) % m_Slots.size()]));
        m_Slots = std::move(grown);
        m_Read = 0;
    }

    std::vector<std::optional<T>> m_Slots;
    std::size_t m_Read = 0;
    std::size_t m_Count = 0;
};

// N slots allocated once: nothing is allocated per push.
template <typename T, std::size_t N> class RingStore {
public:
    bool Full() const noexcept { return m_Count == N; }
    void PushBack(T&& item)
    {
        m_Slots[(m_Read + m_Count) % N] = std::move(item);
        ++m_Count;
    }
    T& Back() noexcept { return m_Slots[(m_Read + m_Count + N - 1) % N]; }
    T TakeFront()
    {
        T item = std::move(m_Slots[m_Read]);
        m_Read = (m_Read + 1) % N;
        --m_Count;
        return item;
    }
    std::size_t Size() const noexcept { return m_Count; }
    void Clear() noexcept
    {
        m_Read = 0;
        m_Count = 0;
    }

private:
    std::array<T, N> m_Slots{};
    std::size_t m_Read = 0;
    std::size_t m_Count = 0;
};

} // namespace detail

// Capacity 0: the queue grows as needed. Capacity N: N slots, and a push onto a full queue
// replaces the newest item (a late voice block takes the place of the one before it).
template <typename T, std::size_t Capacity = 0> class WaitQueue {
public:
    // Called on each pushed item, under the lock, with the clock's wall time of the push.
    using Stamp = std::function<void(T& item, WallTime now)>;

    explicit WaitQueue(Clock& clock = SystemClock::Instance(), Stamp stamp = {})
        : m_Clock(clock), m_Stamp(std::move(stamp))
    {
    }
    WaitQueue(const WaitQueue&) = delete;
    WaitQueue& operator=(const WaitQueue&) = delete;

    // Appends the item (or replaces the newest on a full fixed queue) and wakes one wait;
    // always true, also while stopped.
    bool Push(T item)
    {
        {
            std::lock_guard lock(m_Mutex);
            if (m_Items.Full())
                m_Items.Back() = std::move(item);
            else
                m_Items.PushBack(std::move(item));
            if (m_Stamp)
                m_Stamp(m_Items.Back(), m_Clock.WallNow());
        }
        m_Data.notify_one();
        return true;
    }

    // Moves the oldest item into `out`; false, `out` untouched, when empty or stopped.
    bool TryPop(T& out)
    {
        std::lock_guard lock(m_Mutex);
        return TakeLocked(out);
    }

    // Waits without a time limit for an item; false once stopped.
    bool Pop(T& out) { return PopUntil(out, SteadyTime::max()); }

    // Waits until an item comes, the queue is stopped, or the clock reaches `deadline`;
    // true with the oldest item in `out`, false otherwise (`out` untouched).
    bool PopUntil(T& out, SteadyTime deadline)
    {
        std::unique_lock lock(m_Mutex);
        while (m_Items.Size() == 0 && !m_Stopped) {
            if (deadline == SteadyTime::max()) {
                m_Data.wait(lock);
            } else {
                if (m_Clock.SteadyNow() >= deadline)
                    return false;
                m_Clock.WaitUntil(m_Data, lock, deadline);
            }
        }
        return TakeLocked(out);
    }

    bool PopFor(T& out, Duration limit) { return PopUntil(out, m_Clock.DeadlineAfter(limit)); }

    std::size_t Size() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Items.Size();
    }
    bool IsEmpty() const { return Size() == 0; }
    void Clear()
    {
        std::lock_guard lock(m_Mutex);
        m_Items.Clear();
    }

    // Ends every wait now and makes every pop fail, until Restart.
    void Stop()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Stopped = true;
        }
        m_Data.notify_all();
    }
    void Restart()
    {
        std::lock_guard lock(m_Mutex);
        m_Stopped = false;
    }
    bool IsStopped() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Stopped;
    }

    Clock& GetClock() const noexcept { return m_Clock; }

private:
    bool TakeLocked(T& out)
    {
        if (m_Stopped || m_Items.Size() == 0)
            return false;
        out = m_Items.TakeFront();
        return true;
    }

    using Store = std::conditional_t<Capacity == 0, detail::GrowingStore<T>, detail::RingStore<T, Capacity>>;

    Clock& m_Clock;
    const Stamp m_Stamp;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Data;
    Store m_Items;
    bool m_Stopped = false;
};

} // namespace platform

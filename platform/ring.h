#pragma once

// A first-in first-out sequence in one block of slots that is reused: pushing and taking from
// the ends allocates nothing while the fill stays within the block. The block doubles when
// full and halves once no more than an eighth of it is held (never below a small floor), so a
// queue that once grew long gives its memory back. Elements are reached by their place from
// the front; an insert or erase in between moves the elements on the shorter side. The slots
// hold default-constructed elements, which are assigned over.

#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

template <typename T> class Ring {
public:
    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    std::size_t size() const noexcept { return m_Count; }
    bool empty() const noexcept { return m_Count == 0; }
    std::size_t capacity() const noexcept { return m_Capacity; }

    T& operator[](std::size_t i) noexcept { return m_Slots[(m_Read + i) & (m_Capacity - 1)]; }
    const T& operator[](std::size_t i) const noexcept { return m_Slots[(m_Read + i) & (m_Capacity - 1)]; }
    T& front() noexcept { return (*this)[0]; }
    const T& front() const noexcept { return (*this)[0]; }
    T& back() noexcept { return (*this)[m_Count - 1]; }

    T& push_back(const T& item)
    {
        Reserve(m_Count + 1);
        T& slot = (*this)[m_Count];
        slot = item;
        ++m_Count;
        return slot;
    }
    void pop_front()
    {
        m_Read = (m_Read + 1) & (m_Capacity - 1);
        --m_Count;
        Fit();
    }
    // Puts a copy at place `at` (0..size); the elements from there on move one place back.
    T& insert(std::size_t at, const T& item)
    {
        Reserve(m_Count + 1);
        if (at < m_Count - at) {
            m_Read = (m_Read + m_Capacity - 1) & (m_Capacity - 1);
            for (std::size_t i = 0; i < at; ++i)
                (*this)[i] = std::move((*this)[i + 1]);
        } else {
            for (std::size_t i = m_Count; i > at; --i)
                (*this)[i] = std::move((*this)[i - 1]);
        }
        ++m_Count;
        (*this)[at] = item;
        return (*this)[at];
    }
    void erase(std::size_t at)
    {
        if (at < m_Count - 1 - at) {
            for (std::size_t i = at; i > 0; --i)
                (*this)[i] = std::move((*this)[i - 1]);
            pop_front();
        } else {
            for (std::size_t i = at; i + 1 < m_Count; ++i)
                (*this)[i] = std::move((*this)[i + 1]);
            --m_Count;
            Fit();
        }
    }
    // Drops every element the predicate accepts; the rest keep their order.
    template <typename Pred> void erase_if(Pred pred)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_Count; ++i) {
            if (pred(std::as_const((*this)[i])))
                continue;
            if (kept != i)
                (*this)[kept] = std::move((*this)[i]);
            ++kept;
        }
        m_Count = kept;
        Fit();
    }
    void clear()
    {
        m_Read = 0;
        m_Count = 0;
        Fit();
    }

private:
    void Reserve(std::size_t n)
    {
        if (n <= m_Capacity)
            return;
        std::size_t size = m_Capacity == 0 ? kFirst : m_Capacity;
        while (size < n)
            size *= 2;
        Resize(size);
    }
    void Fit()
    {
        std::size_t size = m_Capacity;
        while (size > kKeep && m_Count <= size / 8)
            size /= 2;
        if (size != m_Capacity)
            Resize(size);
    }
    void Resize(std::size_t size)
    {
        auto grown = std::make_unique<T[]>(size);
        for (std::size_t i = 0; i < m_Count; ++i)
            grown[i] = std::move((*this)[i]);
        m_Slots = std::move(grown);
        m_Capacity = size;
        m_Read = 0;
    }

    static constexpr std::size_t kFirst = 8;
    static constexpr std::size_t kKeep = 64; // slots kept however little is held
    std::unique_ptr<T[]> m_Slots;
    std::size_t m_Capacity = 0; // 0 or a power of 2
    std::size_t m_Read = 0;
    std::size_t m_Count = 0;
};

} // namespace platform

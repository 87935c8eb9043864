#pragma once

// The one way wire data is read: a cursor over a span that never leaves it.
// Reading past the end yields 0 and sets a sticky error flag, checked once per message.

#include <cstddef>
#include <cstdint>
#include <span>

class WireReader {
public:
    constexpr explicit WireReader(std::span<const std::uint8_t> data) noexcept : m_Data(data) { }

    constexpr std::size_t Size() const noexcept { return m_Data.size(); }
    constexpr std::size_t Position() const noexcept { return m_Pos; }
    constexpr std::size_t Remaining() const noexcept { return m_Data.size() - m_Pos; }
    constexpr bool AtEnd() const noexcept { return m_Pos >= m_Data.size(); }
    constexpr bool Ok() const noexcept { return !m_Failed; }
    constexpr void Fail() noexcept { m_Failed = true; }

    // The next byte; 0 and the error flag when none is left.
    constexpr std::uint8_t Byte() noexcept
    {
        if (m_Pos >= m_Data.size()) {
            m_Failed = true;
            return 0;
        }
        return m_Data[m_Pos++];
    }

    // The byte `ahead` places after the cursor without moving; 0 beyond the end (no error).
    constexpr std::uint8_t Peek(std::size_t ahead = 0) const noexcept
    {
        return ahead < Remaining() ? m_Data[m_Pos + ahead] : std::uint8_t{0};
    }

    // Byte at an absolute position; 0 beyond the end (no error).
    constexpr std::uint8_t At(std::size_t index) const noexcept
    {
        return index < m_Data.size() ? m_Data[index] : std::uint8_t{0};
    }

    // The next n bytes; an empty span and the error flag when fewer are left (cursor stays).
    constexpr std::span<const std::uint8_t> Take(std::size_t n) noexcept
    {
        if (n > Remaining()) {
            m_Failed = true;
            return {};
        }
        auto part = m_Data.subspan(m_Pos, n);
        m_Pos += n;
        return part;
    }

    constexpr bool Skip(std::size_t n) noexcept
    {
        if (n > Remaining()) {
            m_Failed = true;
            return false;
        }
        m_Pos += n;
        return true;
    }

    // Moves the cursor to an absolute position; beyond the end sets the error flag and stays.
    constexpr bool Seek(std::size_t position) noexcept
    {
        if (position > m_Data.size()) {
            m_Failed = true;
            return false;
        }
        m_Pos = position;
        return true;
    }

    constexpr std::span<const std::uint8_t> Rest() const noexcept { return m_Data.subspan(m_Pos); }

private:
    std::span<const std::uint8_t> m_Data;
    std::size_t m_Pos = 0;
    bool m_Failed = false;
};

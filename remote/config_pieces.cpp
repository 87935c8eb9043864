#include "remote/config_pieces.h"

#include "remote/pack_rmt.h"

#include <utility>

void CConfigPieces::Reset(int number)
{
    m_Number = number;
    m_Pieces.clear();
    m_Units = 0;
    m_LastSeen = false;
    m_LastIndex = 0;
    m_Failed = false;
}

CConfigPieces::Result CConfigPieces::Add(unsigned index, std::u16string text, bool last, std::vector<unsigned>& missing)
{
    missing.clear();
    if (m_Failed)
        return Result::Failed;
    // Index 0 is never a piece; a repeated index keeps its first text.
    const bool beyondLast = m_LastSeen && index > m_LastIndex;
    if (index != 0 && !beyondLast && m_Pieces.find(index) == m_Pieces.end()) {
        if (m_Pieces.size() >= static_cast<std::size_t>(kMaxPieces) || m_Units + text.size() > kMaxTextUnits) {
            m_Failed = true;
            return Result::Failed;
        }
        m_Units += text.size();
        m_Pieces.emplace(index, std::move(text));
    }
    if (m_LastSeen)
        return Check(nullptr);
    if (!last || index == 0)
        return Result::Pending;
    m_LastSeen = true;
    m_LastIndex = index;
    for (auto it = m_Pieces.upper_bound(index); it != m_Pieces.end();) {
        m_Units -= it->second.size();
        it = m_Pieces.erase(it);
    }
    return Check(&missing);
}

CConfigPieces::Result CConfigPieces::Check(std::vector<unsigned>* missing)
{
    unsigned expected = 0;
    bool gap = false;
    for (const auto& [index, text] : m_Pieces) {
        if (index > expected + 1) {
            gap = true;
            for (unsigned m = expected + 1; missing && m < index; ++m) {
                if (missing->size() >= static_cast<std::size_t>(kMaxGapRequests)) {
                    // More missing than any sound text has: the request fails.
                    m_Failed = true;
                    missing->clear();
                    return Result::Failed;
                }
                missing->push_back(m);
            }
        }
        expected = index;
    }
    return gap ? Result::Pending : Result::Complete;
}

std::u16string CConfigPieces::Join() const
{
    std::u16string out;
    out.reserve(m_Units);
    for (const auto& [index, text] : m_Pieces)
        out += text;
    return out;
}

bool ParseConfigPiece(std::span<const std::uint8_t> data, int& number, unsigned& index, bool& last,
                      std::u16string& text)
{
    if (data.size() < 6)
        return false;
    number = static_cast<int>(GetU16(data.data()));
    index = GetU16(data.data() + 2);
    last = (GetU16(data.data() + 4) & 1) != 0;
    const std::size_t units = (data.size() - 6) / 2;
    text.resize(units);
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(GetU16(data.data() + 6 + 2 * i));
    return true;
}

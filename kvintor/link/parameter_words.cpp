#include "kvintor/link/parameter_words.h"

void ParameterWords::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Words.fill(0);
    m_Valid = 0;
}

bool ParameterWords::Set(int n, std::uint16_t v)
{
    if (n < 0 || n >= kCount)
        return false;
    std::lock_guard lock(m_Lock);
    m_Words[static_cast<std::size_t>(n)] = v;
    m_Valid |= std::uint64_t{1} << n;
    return true;
}

bool ParameterWords::Get(int n, std::uint16_t& v) const
{
    v = 0;
    if (n < 0 || n >= kCount)
        return false;
    std::lock_guard lock(m_Lock);
    v = m_Words[static_cast<std::size_t>(n)];
    return ((m_Valid >> n) & 1) != 0;
}

bool ParameterWords::GetLow(int n, std::uint8_t& b) const
{
    std::uint16_t v = 0;
    const bool valid = Get(n, v);
    b = static_cast<std::uint8_t>(v & 0xFF);
    return valid;
}

bool ParameterWords::GetHigh(int n, std::uint8_t& b) const
{
    std::uint16_t v = 0;
    const bool valid = Get(n, v);
    b = static_cast<std::uint8_t>(v >> 8);
    return valid;
}

bool IsLiftUnitListed(const ParameterWords& words, int a, bool& listed)
{
    listed = false;
    if (a < 0 || a > 255)
        return false;
    std::uint16_t v = 0;
    if (!words.Get(LiftUnitListWord(a), v))
        return false;
    listed = ((v >> (a % 16)) & 1) != 0;
    return true;
}

#include "kvintor/params/slot_params.h"

#include <cstdio>

namespace kvparams {

std::string WordTable(const ParameterWords& words)
{
    std::string out;
    char buf[8];
    for (int line = 0; line < 8; ++line) {
        std::snprintf(buf, sizeof buf, "%02d:", 8 * line);
        out += buf;
        for (int n = 8 * line; n < 8 * line + 8; ++n) {
            std::uint16_t v = 0;
            if (words.Get(n, v)) {
                std::snprintf(buf, sizeof buf, "%02X %02X ", v & 0xFF, v >> 8);
                out += buf;
            } else {
                out += ".. .. ";
            }
        }
        out += "\r\n";
    }
    return out;
}

std::string BinaryText(int byte)
{
    std::string s;
    for (int bit = 7; bit >= 0; --bit)
        s.push_back((byte >> bit) & 1 ? '1' : '0');
    return s;
}

int ParseBinary(const std::string& text)
{
    if (text.empty() || text.size() > 8)
        return -1;
    int v = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            return -1;
        v = v * 2 + (c - '0');
    }
    return v;
}

int ParseHex(const std::string& text)
{
    if (text.empty() || text.size() > 2)
        return -1;
    int v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

std::string FilterBinary(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c == '0' || c == '1')
            out.push_back(c);
    return out;
}

std::string FilterHex(const std::string& text)
{
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            out.push_back(c);
    return out;
}

std::pair<int, int> AdministratorAddress(int byte0, int byte1) noexcept
{
    return {((byte0 << 2) | (byte1 >> 4)) & 0xFF, byte1 & 0x0F};
}

SpeedRules SlotSpeedRules(int kind, int major, int minor)
{
    SpeedRules r;
    auto from = [&](int maj, int min) { return major != maj || minor >= min; };
    switch (kind) {
    case 0:
        r.enabled = from(1, 17) && from(2, 10) && from(3, 5);
        break;
    case 3:
        r.enabled = from(2, 10) && from(3, 5);
        break;
    case 4:
    case 5:
    case 6:
    case 39:
        r.enabled = kind != 39 || from(1, 4);
        break;
    case 38:
        r.enabled = from(1, 14);
        r.speeds = {"9600", "19200"};
        break;
    case 50:
    case 51:
    case 52:
    case 53:
        r.hidden = true;
        break;
    default:
        break;
    }
    return r;
}

} // namespace kvparams

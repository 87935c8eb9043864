#include "consoles/common/console_reports.h"

#include <arpa/inet.h>

#include "core/app/message_box.h"
#include "platform/watched_thread.h"

namespace {

std::string WithBytes(const std::string& text, std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = text;
    for (std::uint8_t b : bytes) {
        out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

void CUnitReports::Text(const std::string& text) { m_Bad.WriteLine(text); }

void CUnitReports::Error(const std::string& text, int code) { m_Bad.WriteError(text, code); }

void CUnitReports::ErrorLine(const std::string& text, int code) { m_Bad.WriteLine(FormatSystemError(text, code)); }

void CUnitReports::Line(const std::string& text) { m_Bad.WriteLine(text); }

void CUnitReports::Dump(const std::string& text, std::span<const std::uint8_t> bytes) { m_Bad.WriteDump(text, bytes); }

void CUnitReports::Report(const std::string& text)
{
    m_Bad.WriteLine(text);
    m_Boxes.Post(text, BoxIcon::None);
}

void CUnitReports::PacketReceived(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes)
{
    m_Packets.WritePacket(CRemLog::kReceived, htonl(ip), port, bytes);
}

void CUnitReports::PacketSent(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes)
{
    m_Packets.WritePacket(CRemLog::kSent, htonl(ip), port, bytes);
}

void CUnitReports::ThreadNotEnding(const std::string& name) { m_Bad.WriteLine(name + platform::kThreadNotEndingText); }

void CStationReports::Text(const std::string& text) { m_Boxes.Post(text, BoxIcon::None); }

void CStationReports::Error(const std::string& text, int code)
{
    m_Boxes.Post(FormatSystemError(text, code), BoxIcon::Error);
}

void CStationReports::Dump(const std::string& text, std::span<const std::uint8_t> bytes)
{
    m_Boxes.Post(WithBytes(text, bytes), BoxIcon::None);
}

void CStationReports::ThreadNotEnding(const std::string& name)
{
    m_Boxes.Post(name + platform::kThreadNotEndingText, BoxIcon::Warning);
}

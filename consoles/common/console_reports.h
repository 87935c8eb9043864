#pragma once

// How each console reports: the unit console writes its bad log and packet log and shows
// errors in boxes too; the station console has no logs and shows everything in boxes.

#include "consoles/common/console_driver.h"
#include "consoles/common/handheld_log.h"

class CMessageBoxService;

class CUnitReports final : public IConsoleReports {
public:
    CUnitReports(CBadLog& bad, CRemLog& packets, CMessageBoxService& boxes)
        : m_Bad(bad), m_Packets(packets), m_Boxes(boxes)
    {
    }
    void Text(const std::string& text) override;
    void Error(const std::string& text, int code) override;
    void ErrorLine(const std::string& text, int code) override;
    void Line(const std::string& text) override;
    void Dump(const std::string& text, std::span<const std::uint8_t> bytes) override;
    void Report(const std::string& text) override;
    void PacketReceived(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) override;
    void PacketSent(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) override;
    void ThreadNotEnding(const std::string& name) override;

private:
    CBadLog& m_Bad;
    CRemLog& m_Packets;
    CMessageBoxService& m_Boxes;
};

class CStationReports final : public IConsoleReports {
public:
    explicit CStationReports(CMessageBoxService& boxes) : m_Boxes(boxes) { }
    void Text(const std::string& text) override;
    // text + ": %d (0x%x) - %s", the system text without its line end.
    void Error(const std::string& text, int code) override;
    void Dump(const std::string& text, std::span<const std::uint8_t> bytes) override;
    void Report(const std::string& text) override { Text(text); }
    void PacketReceived(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void PacketSent(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void ThreadNotEnding(const std::string& name) override;

private:
    CMessageBoxService& m_Boxes;
};

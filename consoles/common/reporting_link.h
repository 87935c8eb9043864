#pragma once

// The remote driver's receiver and sender as the handheld programs use them: every log goes
// to the program's reports, and a stop that waits for a thread says so every so often.

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include <cstdint>
#include <span>

#include "core/bus/error_xml.h"
#include "core/crypto/link_key.h"
#include "platform/clock.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"

// A system code of a send or receive toward the server that says the server is not there.
bool IsServerGone(int code) noexcept;

// Where the driver's reports go. Called from any thread; a box must not hold a worker.
class IConsoleReports {
public:
    virtual ~IConsoleReports() = default;
    // A remote-driver text without a usable code.
    virtual void Text(const std::string& text) = 0;
    // An error with its system code (line and box, or box).
    virtual void Error(const std::string& text, int code) = 0;
    // The line of an error without its box; nothing where there is no log.
    virtual void ErrorLine(const std::string&, int) { }
    // A line of the log alone, never a box; nothing where there is no log.
    virtual void Line(const std::string&) { }

    // An error of the link to the server: as Error while the link holds; once it is lost, and
    // for an error that is the loss itself, its line only (one box says the loss).
    void LinkError(const std::string& text, int code);
    // The link is lost: true the first time since it opened.
    bool MarkLinkLost() noexcept { return !m_LinkLost.exchange(true); }
    void MarkLinkOpen() noexcept { m_LinkLost = false; }
    bool IsLinkLost() const noexcept { return m_LinkLost.load(); }
    virtual void Dump(const std::string& text, std::span<const std::uint8_t> bytes) = 0;
    // A connection error of code 0 or 1: the text alone.
    virtual void Report(const std::string& text) = 0;
    // The clear packets both ways, for a packet log.
    virtual void PacketReceived(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) = 0;
    virtual void PacketSent(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) = 0;
    // A thread that has not ended after another 10 s of waiting.
    virtual void ThreadNotEnding(const std::string& name) = 0;

private:
    std::atomic<bool> m_LinkLost{false};
};

// A connection error: nothing for an empty text (already reported), the text alone for codes 0
// and 1, else the text with its system code.
void ReportLinkError(IConsoleReports& reports, const ErrorXML& error);

// The link to the server, opened as both handheld drivers open it: the server the sender's peer,
// the receiver started, the link key formed from the password, which is wiped (only the key is
// kept). True when keyed, then the sender started; false with the receiver stopped again.
// Throws ErrorXML as the receiver does.
bool OpenServerLink(CReceivRmt& receiver, CSendRmt& sender, std::uint32_t serverIp, int serverPort,
                    const std::string& user, std::string& password, const LinkKeyBase& base);
// A connection that failed part-way: both halves stopped, the error reported (a line only when
// the link was lost: its own box says so).
void CloseFailedLink(CReceivRmt& receiver, CSendRmt& sender, IConsoleReports& reports, const ErrorXML& error);

// The slots both halves have, on either base.
template <class Base> class CReportingSlots : public Base {
public:
    template <class... Args>
    explicit CReportingSlots(IConsoleReports& reports, Args&&... args)
        : Base(std::forward<Args>(args)...), m_Reports(reports)
    {
    }
    void ThreadNotEnding(const std::string& name) override { m_Reports.ThreadNotEnding(name); }
    void LogText(const std::string& text, int) override { m_Reports.Text(text); }
    // A refused send or receive is the loss of the link, told as the server's end is.
    void LogError(const std::string& text, int code) override
    {
        if (IsServerGone(code))
            this->RemoteLost(0, 0);
        m_Reports.LinkError(text, code);
    }
    void LogBytes(const std::string& text, const std::uint8_t* bytes, int count) override
    {
        m_Reports.Dump(text, BytesOf(bytes, count));
    }

protected:
    static std::span<const std::uint8_t> BytesOf(const std::uint8_t* bytes, int count)
    {
        return {bytes, bytes == nullptr || count < 0 ? 0u : static_cast<std::size_t>(count)};
    }
    IConsoleReports& m_Reports;
};

class CReportingReceiver : public CReportingSlots<CReceivRmt> {
public:
    CReportingReceiver(IConsoleReports& reports, platform::Clock& clock) : CReportingSlots(reports, clock) { }
    void LogReceived(std::uint32_t ip, int port, const std::uint8_t* packet, int length) override
    {
        m_Reports.PacketReceived(ip, port, BytesOf(packet, length));
    }
};

class CReportingSender : public CReportingSlots<CSendRmt> {
public:
    CReportingSender(IConsoleReports& reports, platform::Clock& clock) : CReportingSlots(reports, 0, 0, clock) { }
    void LogSent(std::uint32_t ip, int port, const std::uint8_t* packet, int length) override
    {
        m_Reports.PacketSent(ip, port, BytesOf(packet, length));
    }
};

#include "consoles/common/reporting_link.h"

#include <cerrno>
#include <chrono>
#include <span>
#include <thread>

void WaitWhileAlive(const std::atomic<bool>& alive, int reportMs, const std::function<void()>& notEnding)
{
    auto since = std::chrono::steady_clock::now();
    while (alive) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        if (now - since >= std::chrono::milliseconds(reportMs)) {
            notEnding();
            since = now;
        }
    }
}

bool IsServerGone(int code) noexcept
{
    return code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH || code == EHOSTDOWN;
}

void IConsoleReports::LinkError(const std::string& text, int code)
{
    if (IsLinkLost() || IsServerGone(code))
        ErrorLine(text, code);
    else
        Error(text, code);
}

void ReportLinkError(IConsoleReports& reports, const ErrorXML& error)
{
    if (error.Text().empty())
        return;
    if (error.Code() == 0 || error.Code() == 1)
        reports.Report(error.Text());
    else
        reports.Error(error.Text(), error.ReportedCode());
}

bool OpenServerLink(CReceivRmt& receiver, CSendRmt& sender, std::uint32_t serverIp, int serverPort,
                    const std::string& user, std::string& password, const LinkKeyBase& base)
{
    sender.SetPeer(serverIp, serverPort);
    receiver.Start();
    const bool keyed = receiver.Connect(user, password, base);
    WipeBytes(password.data(), password.size());
    password.clear();
    if (!keyed) {
        receiver.Stop();
        return false;
    }
    sender.Start();
    return true;
}

void CloseFailedLink(CReceivRmt& receiver, CSendRmt& sender, IConsoleReports& reports, const ErrorXML& error)
{
    if (sender.IsRunning())
        sender.Stop();
    receiver.Stop();
    ReportLinkError(reports, error);
}

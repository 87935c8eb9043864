#include "consoles/common/reporting_link.h"

#include <cerrno>
#include <chrono>
#include <span>
#include <thread>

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
    // A link lost on the way is said by its own box; the request it ended is a line only.
    if (reports.IsLinkLost()) {
        if (!error.Text().empty())
            reports.Line(error.Text());
        return;
    }
    ReportLinkError(reports, error);
}

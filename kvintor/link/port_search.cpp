#include "kvintor/link/port_search.h"

#include "kvintor/link/kvintor_services.h"

#include <cerrno>

PortSearch::PortSearch(KvintorServices& services, std::vector<std::string> ports,
                       std::function<void(const std::string& line)> failedOpen)
    : m_Services(services), m_Ports(std::move(ports)), m_FailedOpen(std::move(failedOpen))
{
}

PortSearch::Result PortSearch::Begin()
{
    m_Services.m_AnswerSeen = false;
    m_Port = 0;
    m_Speed = 0;
    m_Pending = false;
    m_Done = m_Ports.empty();
    return m_Done ? Result::NotFound : Result::Searching;
}

PortSearch::Result PortSearch::Advance()
{
    m_Pending = false;
    if (++m_Port >= m_Ports.size()) {
        m_Port = 0;
        if (++m_Speed >= std::size(kSpeeds)) {
            m_Done = true;
            return Result::NotFound;
        }
    }
    return Result::Searching;
}

PortSearch::Result PortSearch::Step()
{
    if (m_Done)
        return Result::NotFound;
    if (m_Pending) {
        if (m_Services.m_AnswerSeen.load()) {
            m_Done = true;
            return Result::Found; // the port stays open
        }
        m_Services.Close();
        return Advance();
    }
    m_CurrentPort = m_Ports[m_Port];
    m_CurrentSpeed = kSpeeds[m_Speed];
    m_Services.m_PortName = m_CurrentPort;
    m_Services.m_Speed = m_CurrentSpeed;
    int code = 0;
    std::string message;
    if (m_Services.Open(code, message)) {
        m_Pending = true;
        m_Services.Subnet().SendIdentifyAll();
        return Result::Searching;
    }
    const std::string line = m_Services.Errors().WriteError(message, code, false);
    // A port another program holds is skipped quietly: it is not ours to probe.
    if (m_FailedOpen && code != EBUSY)
        m_FailedOpen(line);
    return Advance();
}

void PortSearch::Cancel()
{
    if (m_Pending)
        m_Services.Close();
    m_Pending = false;
    m_Done = true;
}

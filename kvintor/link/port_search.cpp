#include "kvintor/link/port_search.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"
#include "kvintor/link/kvintor_services.h"

#include <algorithm>
#include <cerrno>

PortSearch::PortSearch(KvintorServices& services, std::vector<std::string> ports)
    : m_Services(services), m_Ports(std::move(ports))
{
}

bool PortSearch::Skipped(const std::string& port) const
{
    return std::any_of(m_Unopened.begin(), m_Unopened.end(), [&](const Unopened& u) { return u.port == port; });
}

std::vector<std::string> PortSearch::VanishedPorts() const
{
    std::vector<std::string> gone;
    for (const Unopened& u : m_Unopened)
        if (u.code == ENOENT || u.code == ENODEV || u.code == ENXIO)
            gone.push_back(u.port);
    return gone;
}

std::string PortSearch::UnopenedText() const
{
    if (m_Unopened.empty())
        return {};
    std::string text = kvintor::LoadString(kvintor::ids::kPortsNotOpened);
    for (const Unopened& u : m_Unopened)
        text += "\n" + u.line;
    return text;
}

PortSearch::Result PortSearch::Begin()
{
    m_Services.m_AnswerSeen = false;
    m_Port = 0;
    m_Speed = 0;
    m_Pending = false;
    m_Unopened.clear();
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
    // A port that did not open is not tried again in this search.
    while (Skipped(m_Ports[m_Port]))
        if (Advance() == Result::NotFound)
            return Result::NotFound;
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
    m_Unopened.push_back({m_CurrentPort, m_Services.Errors().WriteError(message, code, false), code});
    return Advance();
}

void PortSearch::Cancel()
{
    if (m_Pending)
        m_Services.Close();
    m_Pending = false;
    m_Done = true;
}

#pragma once

// The search for the port and speed where the equipment answers: each listed port at 9600,
// then each at 19200, then each at 38400. One Step per tick (a second): a step either opens
// the next pair and sends the identification request to all, or looks whether an answer
// came (the receive loop sets the answer-seen flag) and closes and moves on.

#include <functional>
#include <string>
#include <vector>

class KvintorServices;

class PortSearch {
public:
    enum class Result { Searching, Found, NotFound };
    static constexpr int kSpeeds[] = {9600, 19200, 38400};

    // `ports`: the ports to try, in order (the user's ticked ones). `failedOpen` is told of a
    // port that does not open (the window shows the box; the line is logged here).
    PortSearch(KvintorServices& services, std::vector<std::string> ports,
               std::function<void(const std::string& line)> failedOpen = {});

    // Begins: clears the answer-seen flag. An empty list ends at once with NotFound.
    Result Begin();
    // One tick.
    Result Step();
    // Cancelled by the user: a probed port is closed.
    void Cancel();

    const std::string& CurrentPort() const { return m_CurrentPort; }
    int CurrentSpeed() const { return m_CurrentSpeed; }
    bool ProbePending() const { return m_Pending; }

private:
    Result Advance();

    KvintorServices& m_Services;
    std::vector<std::string> m_Ports;
    std::function<void(const std::string&)> m_FailedOpen;
    std::size_t m_Port = 0;
    std::size_t m_Speed = 0;
    bool m_Pending = false;
    bool m_Done = false;
    std::string m_CurrentPort;
    int m_CurrentSpeed = 0;
};

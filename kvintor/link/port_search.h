#pragma once

// The search for the port and speed where the equipment answers: each listed port at 9600,
// then each at 19200, then each at 38400. One Step per tick (a second): a step either opens
// the next pair and sends the identification request to all, or looks whether an answer
// came (the receive loop sets the answer-seen flag) and closes and moves on. A port that does
// not open is tried once: its line is logged, it is skipped at the other speeds, and the
// caller names it once, at the end.

#include <functional>
#include <string>
#include <vector>

class KvintorServices;

class PortSearch {
public:
    enum class Result { Searching, Found, NotFound };
    static constexpr int kSpeeds[] = {9600, 19200, 38400};

    struct Unopened {
        std::string port;
        std::string line; // as logged: the message and the system error
        int code = 0;
    };

    // `ports`: the ports to try, in order (the user's ticked ones).
    PortSearch(KvintorServices& services, std::vector<std::string> ports);

    // Begins: clears the answer-seen flag. An empty list ends at once with NotFound.
    Result Begin();
    // One tick.
    Result Step();
    // Cancelled by the user: a probed port is closed.
    void Cancel();

    const std::string& CurrentPort() const { return m_CurrentPort; }
    int CurrentSpeed() const { return m_CurrentSpeed; }
    bool ProbePending() const { return m_Pending; }
    // The ports that did not open, each once, in the order tried.
    const std::vector<Unopened>& UnopenedPorts() const { return m_Unopened; }
    // Of those, the ones that are gone (no such device): not worth listing any more.
    std::vector<std::string> VanishedPorts() const;
    // The box at the end: every port that did not open with its reason; empty when none.
    std::string UnopenedText() const;

private:
    Result Advance();
    bool Skipped(const std::string& port) const;

    KvintorServices& m_Services;
    std::vector<std::string> m_Ports;
    std::vector<Unopened> m_Unopened;
    std::size_t m_Port = 0;
    std::size_t m_Speed = 0;
    bool m_Pending = false;
    bool m_Done = false;
    std::string m_CurrentPort;
    int m_CurrentSpeed = 0;
};

#pragma once

// A handheld's end of the remote driver as the programs bind it (a receiver and a sender
// toward the one server, the sender's output through the receiver's socket), for tests and
// demos against the stand-in dispatch server. Every callback is recorded.

#include "core/crypto/link_key.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class TestHandheld {
public:
    TestHandheld(std::uint32_t serverIp, int serverPort);
    ~TestHandheld();
    TestHandheld(const TestHandheld&) = delete;
    TestHandheld& operator=(const TestHandheld&) = delete;

    // Receiver start, key, sender start. False with the reason.
    bool Connect(const std::string& user, const std::string& password, const LinkKeyBase& base, std::string& error);
    // Sender stop (close packet), then receiver stop.
    void Close();

    CReceivRmt& Receiver();
    CSendRmt& Sender();

    // Pack packets as the programs send them: one pack per packet, clear flag, kind as priority.
    void SendPack(const CPack& pack);

    std::vector<CPackRmt> Received() const;
    // The packs of every received command-0 packet, in order.
    std::vector<CPack> ReceivedPacks() const;
    std::vector<std::pair<int, int>> ConfigPieces() const; // (number, index) not waited for
    int LostReports() const { return m_Lost.load(); }
    int Closes() const;

private:
    class RecvSide;
    class SendSide;
    friend class RecvSide;
    friend class SendSide;

    mutable std::mutex m_Lock;
    std::vector<CPackRmt> m_Received;
    std::vector<std::pair<int, int>> m_Pieces;
    std::atomic<int> m_Lost{0};
    std::unique_ptr<SendSide> m_Send;
    std::unique_ptr<RecvSide> m_Recv;
};

} // namespace peers

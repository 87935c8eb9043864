#pragma once

// Shared pieces of the remote driver's tests: a predictable random source, the test key base
// and packs built the way the programs build them.

#include "core/bus/pack.h"
#include "core/crypto/link_key.h"
#include "remote/pack_rmt.h"

#include <vector>

namespace rmt_test {

// Counts up from a start value: padding and trailer bytes become predictable.
class CountingRandom final : public RmtRandom {
public:
    explicit CountingRandom(std::uint32_t start = 0xA0) : m_Next(start) { }
    std::uint32_t Next() override { return m_Next++; }

private:
    std::uint32_t m_Next;
};

// A fixed value: the trailer length is (value & 3).
class FixedRandom final : public RmtRandom {
public:
    explicit FixedRandom(std::uint32_t value) : m_Value(value) { }
    std::uint32_t Next() override { return m_Value; }

private:
    std::uint32_t m_Value;
};

inline const LinkKeyBase kTestBase = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

inline CIdeaKey KeyOf(const char* user, const char* password)
{
    CIdeaKey key;
    const LinkKey k = MakeLinkKey(user, password, kTestBase);
    key.Set(k.data());
    return key;
}

// A command-58 pack of `length` bytes (5..63) from 0:8 to 5:7, with the given kind byte.
inline CPack PackOfLength(int length, int kind = 16, int subnet = 100)
{
    CPack pack;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + 3) & 0x3F);
    if (length > 5)
        bytes[5] = 58;
    pack.Parse(bytes);
    pack.m_Kind = kind;
    pack.m_Channel = subnet;
    return pack;
}

} // namespace rmt_test

#include "remote/send_rmt.h"

#include <atomic>
#include <mutex>

namespace rmt_test {

// A sender whose socket is a list: every datagram it outputs is kept, deciphered.
class RecordingSender : public CSendRmt {
public:
    explicit RecordingSender(platform::Clock& clock = platform::SystemClock::Instance())
        : CSendRmt(0x7F000001, 5000, clock)
    {
        SetKey("user", "pass", kTestBase);
        SetRandom(std::make_unique<CountingRandom>());
    }
    ~RecordingSender() override { Stop(); }

    void LogText(const std::string& text, int) override { Note(text); }
    void LogError(const std::string& text, int) override { Note(text); }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    int Send(const std::uint8_t* bytes, int length, std::uint32_t, int) override
    {
        if (m_Fail.load())
            return -1;
        CPackRmt p;
        const bool ok = p.Decode(bytes, length, Key());
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (ok)
            m_Sent.push_back(p);
        return length;
    }
    void RemoteLost(std::uint32_t, int) override { ++m_Lost; }

    std::vector<CPackRmt> Sent() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Sent;
    }
    std::size_t SentCount() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Sent.size();
    }
    void ClearSent()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Sent.clear();
    }
    std::vector<std::string> Errors() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Errors;
    }

    std::atomic<int> m_Lost{0};
    std::atomic<bool> m_Fail{false};

private:
    void Note(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Errors.push_back(text);
    }
    mutable std::mutex m_Mutex;
    std::vector<CPackRmt> m_Sent;
    std::vector<std::string> m_Errors;
};

// A type-1 packet of that command with one data byte, to tell packets apart.
inline CPackRmt Tagged(int command, int tag, int priority = CPackRmt::kDefaultPriority)
{
    CPackRmt p;
    p.InitCommand(command);
    const std::uint8_t b = static_cast<std::uint8_t>(tag);
    p.SetData(&b, 1);
    p.SetPriority(priority);
    return p;
}

inline int TagOf(const CPackRmt& p) { return p.Data().empty() ? -1 : p.Data()[0]; }

} // namespace rmt_test

#include "remote/receiv_rmt.h"

namespace rmt_test {

// A sender whose datagrams leave through a receiver's socket, as the programs bind the two,
// with its reports dropped: the far end of a link in tests and benchmarks.
class SocketSender : public CSendRmt {
public:
    SocketSender(CReceivRmt& socket, std::uint32_t ip, int port, const char* user, const char* password,
                 const LinkKeyBase& base = kTestBase)
        : CSendRmt(ip, port), m_Socket(socket)
    {
        SetKey(user, password, base);
    }
    ~SocketSender() override { Halt(); }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override
    {
        return m_Socket.Send(bytes, length, ip, port);
    }
    void RemoteLost(std::uint32_t, int) override { }

private:
    CReceivRmt& m_Socket;
};

} // namespace rmt_test

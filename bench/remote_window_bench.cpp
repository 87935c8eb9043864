// The send window at its limit: a handheld end and a server end of the remote driver over real
// UDP sockets on loopback, optionally through a relay that delays, loses, duplicates and
// reorders datagrams (the relay is this benchmark's tool; the driver knows nothing of it).
//
// The handheld queues single-pack packets as fast as the window takes them, as the programs
// do; its send thread merges them, m packs to a datagram. At most 7 datagrams are
// unacknowledged, so one round trip carries at most 7 x m packs: the bound is 7 x m / RTT,
// with m and RTT measured in the same run. RTT is the round trip of one datagram alone on the
// link, with as many packs as the load's datagrams carry, through both drivers, before the
// load starts: from just before the handheld outputs
// it to just after its receive thread took the ack ("rtt_us" the median of the probes,
// "rtt_mean_us" their mean). The same clock on every datagram during the load gives
// "rtt_loaded_us" and "in_flight" (the window's mean fill); "rtt_from_put_us" adds the
// hand-offs of Put and the wake-up of whoever waits for the answer.
// Counters: "packs_per_s" delivered at the server end, "m", "bound_packs_per_s", "of_bound"
// (the ratio), "datagrams_per_s" (data datagrams the server end took plus the ack carriers
// the handheld took), "busiest_thread" and "all_threads" (processor shares during the load:
// below 1 for the busiest, time goes into waiting, not work) and "ready_not_running" (the
// threads' time waiting for a processor that another program holds).
//
// With loss the window is held by resends instead; see LittleLossBound for that bound, and
// "of_loss_bound". Every pack carries a sequence number: "duplicates" counts packs delivered
// twice and "lost_sent" packs the relay let through at least once but the server end never
// delivered; both must be 0. "lost_all_sends" counts packs whose every send the relay dropped.

#include "core/crypto/link_key.h"
#include "platform/udp_socket.h"
#include "remote/receiv_rmt.h"
#include "remote/testsupport/rmt_test_support.h"
#include "remote/send_rmt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;
const LinkKeyBase kBase = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "window";
constexpr int kMaxPacks = 1 << 22; // sequence numbers a run may use

// A 15-byte pack (12 fit one datagram) whose data bytes 0..3 hold a sequence number in sextets.
CPack SequencePack(std::uint32_t seq)
{
    std::uint8_t data[9] = {};
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>((seq >> (6 * i)) & 0x3F);
    CPack pack;
    pack.BuildRaw(5, 7, 0, 8, PackCommand::DeviceRequest, data);
    pack.m_Kind = 16;
    pack.m_Channel = 100;
    return pack;
}

std::uint32_t SequenceOf(const CPack& pack)
{
    std::uint32_t seq = 0;
    for (int i = 0; i < 4; ++i)
        seq |= static_cast<std::uint32_t>(pack.GetByte(i) & 0x3F) << (6 * i);
    return seq;
}

// One bit per sequence number, set from any thread.
class SeqSet {
public:
    SeqSet() : m_Bytes(kMaxPacks) { }
    // True when it was not yet set.
    bool Set(std::uint32_t seq)
    {
        return seq < m_Bytes.size() && m_Bytes[seq].exchange(1, std::memory_order_relaxed) == 0;
    }
    bool Test(std::uint32_t seq) const { return seq < m_Bytes.size() && m_Bytes[seq].load() != 0; }

private:
    std::vector<std::atomic<std::uint8_t>> m_Bytes;
};

// --- The two ends -----------------------------------------------------------------------

// Round trips of single datagrams, socket to socket: from just before a data datagram goes
// to the socket to just after the datagram that acknowledges it was taken from the socket.
class RoundTrips {
public:
    RoundTrips()
    {
        for (auto& t : m_Sent)
            t = 0;
    }
    static std::int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }
    // The datagram that just arrived on this thread.
    static void Input() { t_Input = Now(); }
    // Before the output: on loopback the answer may be handled before the output returns.
    void Sent(int ident)
    {
        if (ident != 0)
            m_Sent[ident].store(Now(), std::memory_order_relaxed);
    }
    // A valid clear packet (header to CRC): its acks are the last bytes before the CRC.
    void Acknowledged(const std::uint8_t* packet, int length)
    {
        const int l = packet[0];
        const int acks = packet[2] & 0x0F;
        if (packet[3] != CPackRmt::kTypeData || l + 2 > length || acks > l)
            return;
        for (int i = l - acks; i < l; ++i) {
            const std::uint8_t ident = packet[i];
            const std::int64_t sent = m_Sent[ident].exchange(0, std::memory_order_relaxed);
            if (sent == 0)
                continue;
            m_Sum.fetch_add(t_Input - sent, std::memory_order_relaxed);
            m_Count.fetch_add(1, std::memory_order_relaxed);
            m_Last.store(t_Input - sent, std::memory_order_release);
        }
    }
    // The latest one, in seconds.
    double Last() const { return static_cast<double>(m_Last.load(std::memory_order_acquire)) / 1e9; }
    // Their sum in seconds and their number, from the start.
    double Sum() const { return static_cast<double>(m_Sum.load()) / 1e9; }
    std::uint64_t Count() const { return m_Count.load(); }

private:
    static thread_local std::int64_t t_Input;
    std::atomic<std::int64_t> m_Sent[256];
    std::atomic<std::int64_t> m_Sum{0};
    std::atomic<std::uint64_t> m_Count{0};
    std::atomic<std::int64_t> m_Last{0};
};
thread_local std::int64_t RoundTrips::t_Input = 0;

class QuietSender : public rmt_test::SocketSender {
public:
    QuietSender(CReceivRmt& socket, std::uint32_t ip, int port, RoundTrips* trips = nullptr)
        : SocketSender(socket, ip, port, kUser, kPassword, kBase), m_Trips(trips)
    {
    }
    int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override
    {
        if (m_Trips && length >= kIdeaBlockBytes) {
            std::uint8_t head[kIdeaBlockBytes];
            Key().Decrypt(bytes, head, 1);
            m_Trips->Sent(head[1]);
        }
        return SocketSender::Send(bytes, length, ip, port);
    }

private:
    RoundTrips* m_Trips;
};

class QuietReceiver : public CReceivRmt {
public:
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void RemoteLost(std::uint32_t, int) override { }
};

// The handheld: one sender toward the server (or the relay in front of it).
class HandheldEnd : public QuietReceiver {
public:
    HandheldEnd(std::uint32_t ip, int port) : m_Sender(*this, ip, port, &m_Trips) { }
    ~HandheldEnd() override
    {
        m_Sender.Halt();
        Stop();
    }
    void Open()
    {
        Start();
        m_Sender.Start();
    }
    void OnReceive(const CPackRmt&, CSendRmt*) override
    {
        m_Received.fetch_add(1);
        // Only the probes wait: during the load the receive thread makes no system call here
        // (this library's notify always makes one).
        if (m_Waiters.load() > 0)
            m_Received.notify_all();
    }
    CSendRmt* GetSendRemote(std::uint32_t, int) override { return &m_Sender; }
    bool AcceptDatagram(const std::uint8_t*, int, std::uint32_t, int) override
    {
        RoundTrips::Input();
        return true;
    }
    void LogReceived(std::uint32_t, int, const std::uint8_t* bytes, int length) override
    {
        m_Trips.Acknowledged(bytes, length);
    }
    CSendRmt& Sender() { return m_Sender; }
    const RoundTrips& Trips() const { return m_Trips; }
    std::uint64_t ReceivedCount() const { return m_Received.load(std::memory_order_acquire); }
    void WaitReceivedAfter(std::uint64_t count)
    {
        m_Waiters.fetch_add(1);
        m_Received.wait(count);
        m_Waiters.fetch_sub(1);
    }

private:
    RoundTrips m_Trips;
    QuietSender m_Sender;
    std::atomic<std::uint64_t> m_Received{0};
    std::atomic<int> m_Waiters{0};
};

// The server: takes every peer (the first one gets its sender), delivers packs once each.
class ServerEnd : public QuietReceiver {
public:
    ServerEnd()
    {
        SetLocalAddress(kLoopback, 0);
        SetPeerCheck(PeerCheck::None);
    }
    ~ServerEnd() override
    {
        if (m_Sender)
            m_Sender->Halt();
        Stop();
    }
    CSendRmt* GetSendRemote(std::uint32_t ip, int port) override
    {
        CSendRmt* s = m_Sender.get();
        return s != nullptr && s->PeerIp() == ip && s->PeerPort() == port ? s : nullptr;
    }
    CSendRmt* NewSendRemote(std::uint32_t ip, int port, const std::uint8_t*, int) override
    {
        if (m_Sender)
            return nullptr;
        m_Sender = std::make_unique<QuietSender>(*this, ip, port);
        m_Sender->Start();
        return m_Sender.get();
    }
    void OnReceive(const CPackRmt& received, CSendRmt*) override
    {
        if (received.Type() != CPackRmt::kTypeData || received.Command() != 0)
            return;
        CPackRmt packet = received;
        packet.Rewind();
        CPack pack;
        int n = 0;
        while (packet.NextPack(pack)) {
            ++n;
            if (!m_Delivered.Set(SequenceOf(pack)))
                m_Duplicates.fetch_add(1, std::memory_order_relaxed);
        }
        if (n > 0) {
            m_Datagrams.fetch_add(1, std::memory_order_relaxed);
            m_Packs.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        }
    }

    std::atomic<std::uint64_t> m_Datagrams{0};
    std::atomic<std::uint64_t> m_Packs{0};
    std::atomic<std::uint64_t> m_Duplicates{0};
    SeqSet m_Delivered;

private:
    std::unique_ptr<QuietSender> m_Sender; // made on the receive thread, before it is used
};

// --- The relay --------------------------------------------------------------------------

struct Faults {
    std::atomic<int> lossPercent{0};
    std::atomic<int> duplicatePercent{0};
    std::atomic<int> reorderPercent{0}; // held back behind the next datagram of its direction
    int delayMs = 0;                    // each way
};

// Two sockets on loopback: the handheld sends to the front one, the server sees the back one
// as its peer. Each direction has a receive thread (faults decided there) and a send thread
// that puts datagrams on the wire when they are due.
class Relay {
public:
    Relay(int serverPort, Faults& faults) : m_ServerPort(serverPort), m_Faults(faults)
    {
        m_Key.Set(MakeLinkKey(kUser, kPassword, kBase).data());
    }
    ~Relay() { Stop(); }

    bool Start()
    {
        for (auto* s : {&m_Front, &m_Back}) {
            if (s->Open() != 0 || s->Bind(kLoopback, 0) != 0)
                return false;
        }
        m_Running = true;
        m_Threads.emplace_back([this] { ReceiveProc(m_Front, m_Up, true); });
        m_Threads.emplace_back([this] { ReceiveProc(m_Back, m_Down, false); });
        m_Threads.emplace_back([this] { SendProc(m_Up); });
        m_Threads.emplace_back([this] { SendProc(m_Down); });
        return true;
    }
    void Stop()
    {
        if (!m_Running.exchange(false))
            return;
        m_Front.Wake();
        m_Back.Wake();
        for (auto* d : {&m_Up, &m_Down}) {
            std::lock_guard<std::mutex> guard(d->lock);
            d->changed.notify_all();
        }
        for (auto& t : m_Threads)
            t.join();
        m_Threads.clear();
    }
    int FrontPort() const { return m_Front.LocalPort(); }
    // Packs of handheld datagrams the relay let through at least once, and dropped at least once.
    const SeqSet& Forwarded() const { return m_Forwarded; }
    const SeqSet& Dropped() const { return m_Dropped; }
    // The share of packets (longer than 5 bytes) dropped toward the server and toward the
    // handheld while loss was on.
    double LossUp() const { return Share(m_Up); }
    double LossDown() const { return Share(m_Down); }

private:
    struct Datagram {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    struct Direction {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Datagram> queue;     // in due order: every datagram has the same delay
        std::unique_ptr<Datagram> held; // reordered: goes after the next one
        platform::UdpSocket* out = nullptr;
        std::uint32_t ip = 0;
        int port = 0;
        std::atomic<std::uint64_t> seen{0}; // while loss was on
        std::atomic<std::uint64_t> lost{0};
    };
    static double Share(const Direction& d)
    {
        const auto seen = d.seen.load();
        return seen == 0 ? 0 : static_cast<double>(d.lost.load()) / static_cast<double>(seen);
    }

    bool Roll(std::atomic<int>& percent, std::minstd_rand& rng)
    {
        return static_cast<int>(rng() % 100) < percent.load();
    }

    // The packs of a handheld datagram, marked as let through or dropped.
    void Mark(const std::uint8_t* bytes, int length, bool through)
    {
        CPackRmt packet;
        if (!packet.Decode(bytes, length, m_Key) || packet.Type() != CPackRmt::kTypeData || packet.Command() != 0)
            return;
        CPack pack;
        while (packet.NextPack(pack))
            (through ? m_Forwarded : m_Dropped).Set(SequenceOf(pack));
    }

    void ReceiveProc(platform::UdpSocket& in, Direction& d, bool up)
    {
        std::minstd_rand rng(up ? 11 : 23);
        std::uint8_t buffer[CPackRmt::kBufferSize];
        {
            std::lock_guard<std::mutex> guard(d.lock);
            d.out = up ? &m_Back : &m_Front;
            if (up) {
                d.ip = kLoopback;
                d.port = m_ServerPort;
            }
        }
        while (m_Running.load()) {
            const auto r = in.Receive(buffer, sizeof buffer);
            if (r.status != platform::UdpSocket::Received::Status::Datagram)
                continue;
            if (up && m_HandheldPort.load() == 0) {
                m_HandheldPort = r.port;
                std::lock_guard<std::mutex> guard(m_Down.lock);
                m_Down.ip = r.ip;
                m_Down.port = r.port;
            }
            const bool lossy = r.length > 5 && m_Faults.lossPercent.load() > 0;
            const bool lost = lossy && Roll(m_Faults.lossPercent, rng);
            if (lossy) {
                ++d.seen;
                d.lost += lost ? 1 : 0;
            }
            if (up)
                Mark(buffer, r.length, !lost);
            if (lost)
                continue;
            const int copies = Roll(m_Faults.duplicatePercent, rng) ? 2 : 1;
            const bool hold = Roll(m_Faults.reorderPercent, rng);
            Datagram g{Clock::now() + std::chrono::milliseconds(m_Faults.delayMs),
                       std::vector<std::uint8_t>(buffer, buffer + r.length)};
            std::lock_guard<std::mutex> guard(d.lock);
            for (int c = 0; c < copies; ++c) {
                if (hold && !d.held) {
                    d.held = std::make_unique<Datagram>(g);
                    continue;
                }
                d.queue.push_back(g);
                if (d.held) {
                    d.held->due = g.due;
                    d.queue.push_back(std::move(*d.held));
                    d.held.reset();
                }
            }
            d.changed.notify_one();
        }
    }

    void SendProc(Direction& d)
    {
        std::unique_lock<std::mutex> lock(d.lock);
        while (m_Running.load()) {
            if (d.queue.empty()) {
                // A held datagram with nothing behind it goes after a while all the same.
                if (d.held && d.changed.wait_for(lock, 20ms) == std::cv_status::timeout && d.held) {
                    d.queue.push_back(std::move(*d.held));
                    d.held.reset();
                } else if (!d.held) {
                    d.changed.wait(lock);
                }
                continue;
            }
            if (Clock::now() < d.queue.front().due) {
                d.changed.wait_until(lock, d.queue.front().due);
                continue;
            }
            Datagram g = std::move(d.queue.front());
            d.queue.pop_front();
            platform::UdpSocket* out = d.out;
            const std::uint32_t ip = d.ip;
            const int port = d.port;
            lock.unlock();
            if (port != 0)
                out->SendTo(g.bytes.data(), static_cast<int>(g.bytes.size()), ip, port);
            lock.lock();
        }
    }

    int m_ServerPort;
    Faults& m_Faults;
    CIdeaKey m_Key;
    platform::UdpSocket m_Front;
    platform::UdpSocket m_Back;
    std::atomic<int> m_HandheldPort{0};
    Direction m_Up;
    Direction m_Down;
    SeqSet m_Forwarded;
    SeqSet m_Dropped;
    std::atomic<bool> m_Running{false};
    std::vector<std::thread> m_Threads;
};

// --- The bound under loss -----------------------------------------------------------------

// What the window's rules allow at loss p in each direction (taken as measured at the relay),
// with no time spent on work.
//
// A send of a datagram succeeds when it and the ack carrier that answers it both arrive:
// s = (1 - p)^2 (an ack, once attached, is not attached again, so a lost carrier costs the
// datagram a resend). Datagram i needs J_i sends, geometric with s, five at most; it is done
// after C_i = RTT + 2000 ms x (J_i - 1) from its first send, or after its fifth send, 8000 ms,
// when all five fail. A datagram holds one of the seven places at least that long, so by
// Little's law
//     goodput <= 7 x m / E[C],   E[C] ~ RTT + 2000 ms x (q + q^2 + q^3 + q^4),   q = 1 - s.
// That holds however the losses of datagrams go together: LittleLossBound, "of_loss_bound".
// The window frees room only from its front, though: an acknowledged datagram behind an
// unacknowledged one keeps its slot. So with S_i its first send and R_i its removal,
//     R_i = max(R_(i-1), S_i + C_i),   S_i = R_(i-7) (0 for the first seven),
// and m x N / R_N for large N is tighter, but only while datagrams fail each on its own
// (LossBound, "of_independent_loss_bound"): when one carrier answers several datagrams, its
// loss sends them all again together, the front waits once for all of them, and the goodput
// may pass this figure. Resends run on the 100 ms tick: the first comes at the 20th tick after
// the send, so 1900..2000 ms later (taken as the lower end here, which keeps these upper
// bounds), the next ones 2000 ms apart.
double LittleLossBound(double lossUp, double lossDown, double rttSeconds, double m)
{
    const double s = (1 - lossUp) * (1 - lossDown);
    const double q = 1 - s;
    double held = 0;
    double reach = 1; // the chance that send j is needed
    for (int sends = 1; sends <= 5; ++sends) {
        const double done = (sends == 1 ? 0 : 1.9 + 2.0 * (sends - 2)) + rttSeconds;
        held += reach * s * done;
        reach *= q;
    }
    held += reach * (1.9 + 2.0 * 3); // all five lost
    return 7 * m / held;
}

double LossBound(double lossUp, double lossDown, double rttSeconds, double m)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    const double s = (1 - lossUp) * (1 - lossDown);
    constexpr int kN = 200000;
    std::vector<double> removed(kN);
    double last = 0;
    for (int i = 0; i < kN; ++i) {
        const double start = i < 7 ? 0 : removed[static_cast<std::size_t>(i - 7)];
        double done = 0;
        int sends = 1;
        while (sends <= 5 && u(rng) >= s)
            ++sends;
        if (sends <= 5)
            done = (sends == 1 ? 0 : 1.9 + 2.0 * (sends - 2)) + rttSeconds;
        else
            done = 1.9 + 2.0 * 3;
        last = std::max(last, start + done);
        removed[static_cast<std::size_t>(i)] = last;
    }
    return m * kN / last;
}

// --- The run ----------------------------------------------------------------------------

struct Figures {
    double rtt = 0; // median
    double rttMean = 0;
    double rttFromPut = 0; // median, from Put to the receive thread done with the ack
    double rttLoaded = 0;  // mean of the datagrams' round trips during the load
    double carriersPerSecond = 0;
    double m = 0;
    double packsPerSecond = 0;
    double datagramsPerSecond = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t lostSent = 0;
    std::uint64_t lostAllSends = 0;
    bool drained = true;
    double lossUp = 0; // measured at the relay
    double lossDown = 0;
    double busiestThread = 0; // share of one processor
    double allThreads = 0;
    double runQueue = 0; // processors' worth of time threads were ready but not running
};

// Per thread of this process: time on a processor and time waiting for one (runnable but
// not running), from the scheduler's statistics, in seconds.
struct ThreadTime {
    double running = 0;
    double runnable = 0;
};
std::map<int, ThreadTime> ThreadTimes()
{
    std::map<int, ThreadTime> times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "schedstat");
        double running = 0, runnable = 0;
        if (stat >> running >> runnable)
            times[std::stoi(entry.path().filename().string())] = {running / 1e9, runnable / 1e9};
    }
    return times;
}

// Keeps the handheld's queue stocked with single-pack packets until told to stop.
class Client {
public:
    Client(CSendRmt& sender, int low) : m_Sender(sender), m_Low(low) { }
    ~Client() { Finish(); }
    void Begin()
    {
        m_Thread = std::thread([this] {
            while (m_Running.load()) {
                if (static_cast<int>(m_Sender.QueueSize()) >= m_Low) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                for (int i = 0; i < m_Low && m_Running.load(); ++i)
                    Put();
            }
        });
    }
    void Put()
    {
        CPackRmt p;
        p.InitPack(SequencePack(m_Next.fetch_add(1)));
        p.SetClearFlag();
        m_Sender.Put(p, true);
    }
    // One packet as full as the merged ones of the load: as many packs as fit.
    void PutFull()
    {
        CPackRmt p;
        p.InitCommand(0);
        while (m_Next.load() < kMaxPacks && p.AddPack(SequencePack(m_Next.load())))
            m_Next.fetch_add(1);
        p.SetClearFlag();
        m_Sender.Put(p, true);
    }
    void Finish()
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    std::uint32_t Count() const { return m_Next.load(); }

private:
    CSendRmt& m_Sender;
    int m_Low;
    std::atomic<std::uint32_t> m_Next{0};
    std::atomic<bool> m_Running{true};
    std::thread m_Thread;
};

bool Drain(CSendRmt& sender, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (sender.QueueSize() != 0 || sender.Window().Size() != 0) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool RunWindow(int delayMs, int lossPercent, std::chrono::milliseconds load, Figures& f, std::string& error)
{
    ServerEnd server;
    server.Start();
    const int serverPort = server.LocalPort();
    Faults faults;
    faults.delayMs = delayMs;
    const bool relayed = delayMs > 0 || lossPercent > 0;
    Relay relay(serverPort, faults);
    if (relayed && !relay.Start()) {
        error = "relay sockets";
        return false;
    }
    HandheldEnd handheld(kLoopback, relayed ? relay.FrontPort() : serverPort);
    handheld.Open();
    Client client(handheld.Sender(), 4096);

    // Round trip: one datagram at a time, alone on the link, as full as those of the load,
    // socket to socket (from just before the handheld outputs it to just after the handheld
    // took the ack carrier). Also, as a reading of the hand-offs, from Put to the handheld's
    // receive thread done with it.
    const int probes = delayMs > 0 ? 25 : 2000;
    std::vector<double> rtts;
    std::vector<double> fromPut;
    const auto idle = [&] { return handheld.Sender().Window().Size() == 0 && handheld.Sender().QueueSize() == 0; };
    for (int i = 0; i < probes + 1; ++i) {
        const std::uint64_t trips = handheld.Trips().Count();
        const auto t0 = Clock::now();
        client.PutFull();
        for (;;) {
            const std::uint64_t seen = handheld.ReceivedCount();
            if (idle())
                break;
            handheld.WaitReceivedAfter(seen);
        }
        // The first one also opens the server's side of the link.
        if (i > 0 && handheld.Trips().Count() == trips + 1) {
            fromPut.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            rtts.push_back(handheld.Trips().Last());
        }
    }
    if (rtts.size() < static_cast<std::size_t>(probes) / 2) {
        error = "round trips not measured";
        return false;
    }
    // The median: a probe that lost its processor to another program says nothing of the link.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    for (double r : rtts)
        f.rttMean += r / static_cast<double>(rtts.size());
    f.rtt = median(rtts);
    f.rttFromPut = median(fromPut);

    faults.lossPercent = lossPercent;
    faults.duplicatePercent = lossPercent > 0 ? 5 : 0;
    faults.reorderPercent = lossPercent > 0 ? 5 : 0;
    client.Begin();
    // A warm-up of a tenth of the load before the counting starts.
    std::this_thread::sleep_for(load / 10);
    const std::uint64_t packs0 = server.m_Packs.load();
    const std::uint64_t datagrams0 = server.m_Datagrams.load();
    const std::uint64_t carriers0 = handheld.ReceivedCount();
    const double tripSum0 = handheld.Trips().Sum();
    const std::uint64_t trips0 = handheld.Trips().Count();
    const auto cpu0 = ThreadTimes();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(load);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto cpu1 = ThreadTimes();
    for (const auto& [tid, t] : cpu1) {
        const auto before = cpu0.find(tid);
        const ThreadTime was = before == cpu0.end() ? ThreadTime{} : before->second;
        const double busy = (t.running - was.running) / seconds;
        f.busiestThread = std::max(f.busiestThread, busy);
        f.allThreads += busy;
        f.runQueue += (t.runnable - was.runnable) / seconds;
    }
    const std::uint64_t packs = server.m_Packs.load() - packs0;
    const std::uint64_t datagrams = server.m_Datagrams.load() - datagrams0;
    const std::uint64_t carriers = handheld.ReceivedCount() - carriers0;
    const std::uint64_t trips = handheld.Trips().Count() - trips0;
    f.rttLoaded = trips > 0 ? (handheld.Trips().Sum() - tripSum0) / static_cast<double>(trips) : 0;
    f.carriersPerSecond = static_cast<double>(carriers) / seconds;
    client.Finish();
    // What was never sent is not waited for: the rest is acknowledged or given up within
    // five sends.
    if (relayed)
        handheld.Sender().ClearQueue();
    f.drained = Drain(handheld.Sender(), 12s);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * delayMs + 50));
    faults.lossPercent = 0;
    relay.Stop();
    f.lossUp = relay.LossUp();
    f.lossDown = relay.LossDown();

    f.packsPerSecond = static_cast<double>(packs) / seconds;
    f.datagramsPerSecond = static_cast<double>(datagrams + carriers) / seconds;
    f.m = datagrams > 0 ? static_cast<double>(packs) / static_cast<double>(datagrams) : 0;
    f.duplicates = server.m_Duplicates.load();
    for (std::uint32_t seq = 0; seq < client.Count(); ++seq) {
        if (server.m_Delivered.Test(seq))
            continue;
        if (!relayed || relay.Forwarded().Test(seq))
            ++f.lostSent;
        else if (relay.Dropped().Test(seq))
            ++f.lostAllSends;
    }
    return true;
}

void Report(benchmark::State& state, const Figures& f, int lossPercent)
{
    const double bound = 7.0 * f.m / f.rtt;
    state.counters["rtt_us"] = f.rtt * 1e6;
    state.counters["rtt_mean_us"] = f.rttMean * 1e6;
    state.counters["rtt_from_put_us"] = f.rttFromPut * 1e6;
    state.counters["rtt_loaded_us"] = f.rttLoaded * 1e6;
    // Datagrams unacknowledged on average during the load (Little's law): 7 when the window
    // is always full.
    state.counters["in_flight"] = f.m > 0 ? f.packsPerSecond / f.m * f.rttLoaded : 0;
    state.counters["acks_per_carrier"] = f.carriersPerSecond > 0 ? f.packsPerSecond / f.m / f.carriersPerSecond : 0;
    state.counters["m"] = f.m;
    state.counters["packs_per_s"] = f.packsPerSecond;
    state.counters["datagrams_per_s"] = f.datagramsPerSecond;
    state.counters["bound_packs_per_s"] = bound;
    state.counters["of_bound"] = f.packsPerSecond / bound;
    if (lossPercent > 0) {
        const double lossBound = LittleLossBound(f.lossUp, f.lossDown, f.rtt, f.m);
        const double independent = LossBound(f.lossUp, f.lossDown, f.rtt, f.m);
        state.counters["of_independent_loss_bound"] = f.packsPerSecond / independent;
        state.counters["loss_up"] = f.lossUp;
        state.counters["loss_down"] = f.lossDown;
        state.counters["loss_bound_packs_per_s"] = lossBound;
        state.counters["of_loss_bound"] = f.packsPerSecond / lossBound;
        state.counters["lost_all_sends"] = static_cast<double>(f.lostAllSends);
    }
    state.counters["busiest_thread"] = f.busiestThread;
    state.counters["all_threads"] = f.allThreads;
    state.counters["ready_not_running"] = f.runQueue;
    state.counters["duplicates"] = static_cast<double>(f.duplicates);
    state.counters["lost_sent"] = static_cast<double>(f.lostSent);
    if (f.duplicates != 0 || f.lostSent != 0)
        state.SkipWithError("a pack was delivered twice or lost though it was sent");
    else if (!f.drained)
        state.SkipWithError("the window did not drain");
}

// Args: delay each way in ms, loss in percent each way (then also 5 % duplicates and 5 %
// reordering), load in ms.
void WindowLimit(benchmark::State& state)
{
    Figures f;
    for (auto _ : state) {
        std::string error;
        if (!RunWindow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       std::chrono::milliseconds(state.range(2)), f, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(1);
    }
    Report(state, f, static_cast<int>(state.range(1)));
}
BENCHMARK(WindowLimit)
    ->ArgNames({"delay_ms", "loss_pct", "load_ms"})
    ->Args({0, 0, 1000})
    ->Args({20, 0, 3000})
    ->Args({20, 10, 30000})
    ->Args({20, 30, 30000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

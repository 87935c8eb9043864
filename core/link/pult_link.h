#pragma once

// The desktop programs' link to the two outside servers. ServerSideLink is one side (line or
// manager server): creation, sink, advise, registration, the send rule with its one reconnect.
// PultLink is the tools' root of the device tree on top of it: it builds the tree of the one
// unit named on the command line, connects the side that R selects and sends flushed frames.

#include "core/bus/device_tree.h"
#include "core/bus/error_xml.h"
#include "core/bus/pack_frame.h"
#include "platform/gui_queue.h"
#include "core/link/pult_switches.h"
#include "core/link/server_client.h"
#include "core/link/server_sinks.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Texts of the link's ErrorXML, one per failing step.
namespace link_text {
inline constexpr char kCreateComm[] = "CoCreate(CLSID_Comm)";
inline constexpr char kCreateManager[] = "CoCreate(CLSID_ZORVMngPro)";
inline constexpr char kSinkComm[] = "CComObject<CReceive>::CreateInstance";
inline constexpr char kSinkManager[] = "CComObject<CReceivePro>::CreateInstance";
inline constexpr char kAdviseComm[] = "AtlAdvise(m_pICommSend";
inline constexpr char kAdviseManager[] = "AtlAdvise(m_pZORVSend";
inline constexpr char kRegisterComm[] = "m_pICommSend->Connect";
inline constexpr char kRegisterManager[] = "m_pZORVSend->Application";
inline constexpr char kSendPack[] = "m_pICommSend->SendPack";
inline constexpr char kSendPackDirect[] = "m_pICommSend->SendPackDirect";
inline constexpr char kSendPackNoIdent[] = "m_pICommSend->SendPackNoIdent";
inline constexpr char kSendPackDirectNoIdent[] = "m_pICommSend->SendPackDirectNoIdent";
inline constexpr char kManagerSendPack[] = "m_pIPROSend->SendPack";
} // namespace link_text

// The four line-server sends; the manager has SendPack only.
enum class SendVariant { Pack, PackNoIdent, PackDirect, PackDirectNoIdent };

// The ErrorXML text of a second failed send.
const char* SendFailureText(server_link::ServerKind side, SendVariant variant);

// A send result that ends the call: not negative, or E_FAIL (the server did not take the frame
// and must not be asked again).
constexpr bool EndsSend(HRESULT hr) { return SUCCEEDED(hr) || hr == E_FAIL; }

// One side of the link; several threads may send through it at once. Its lock guards only the
// held server and is never kept across a call: calls run side by side, and a reconnect is made
// by one sender while the others that need it wait for it and use its result. The sink runs on
// the connection's delivery thread and may itself send.
class ServerSideLink {
public:
    ServerSideLink(server_link::ServerKind side, std::string programTag, std::string computer, SinkTarget target,
                   ServerLinkOptions options);
    // Releases the server (no unadvise: closing the connection ends the server's object).
    ~ServerSideLink();
    ServerSideLink(const ServerSideLink&) = delete;
    ServerSideLink& operator=(const ServerSideLink&) = delete;

    server_link::ServerKind Side() const noexcept { return m_Side; }

    // Creates the server unless it is held: query the interface, create the sink, advise it,
    // register the tag. Throws ErrorXML with the failing step's text and HRESULT; what was
    // built before the failing step stays.
    void Connect();
    // Releases the server and connects again with a new sink; throws as Connect.
    void Reconnect();
    // Unadvises the sink and releases the server.
    void Disconnect();
    // Releases the server without unadvising (after a second failed send).
    void Drop();

    bool IsConnected() const;
    std::uint32_t Cookie() const;

    // A job of the program, from BeginJob to EndJob (Disconnect ends it too). A connection that
    // a call of the job finds closed without the program closing it is released and not built
    // again before the job ends: that call and every later one of the job give LINK_E_LOST, and
    // Connect throws the creation step's ErrorXML with LINK_E_LOST. The next job connects.
    void BeginJob();
    void EndJob();
    bool LostInJob() const;

    // The send rule: the server null gives S_FALSE (the frame is dropped, no error); a result
    // that ends the send is returned; any other failure reconnects (an ErrorXML of it leaves
    // here) and repeats the call once on the new server, whose result is returned.
    HRESULT SendFrame(SendVariant variant, std::int32_t channel, const CPackFrame& frame);
    // The same rule for any call of the line server (a line side only; S_FALSE when null).
    HRESULT CallLine(const std::function<HRESULT(ICommSend&)>& call);
    // The same rule for any call of the manager (a manager side only; S_FALSE when null).
    HRESULT CallManager(const std::function<HRESULT(IPROSend&)>& call);

    // The held interfaces (null when not connected); for diagnostics and tests.
    std::shared_ptr<ICommSend> CommSend() const;
    std::shared_ptr<IPROSend> ProSend() const;

private:
    // What a connect built: the server (one of the two), its sink and cookie.
    struct Held {
        std::shared_ptr<ICommSend> comm;
        std::shared_ptr<IPROSend> pro;
        std::shared_ptr<IServerSink> sink;
        std::uint32_t cookie = 0;
        bool Empty() const noexcept { return comm == nullptr && pro == nullptr; }
    };

    // Builds a connection step by step into `held`; throws ErrorXML at the failing step.
    void Build(Held& held) const;
    // Connects with `lock` held on entry and exit but not during the build; the result (what
    // was built, also on a failure) is installed and shared with the waiting senders.
    // The replaced connection is closed when `replacedDead`, else let go (see Let).
    void ConnectShared(std::unique_lock<std::mutex>& lock, bool replacedDead);
    void WaitForConnect(std::unique_lock<std::mutex>& lock);
    // Takes the held server out (the caller ends it outside the lock).
    Held TakeLocked();
    static void End(Held& held);
    static void Let(Held& held, bool dead);
    HRESULT Retry(const std::function<HRESULT(const Held&)>& call);
    // In a job: true when the side is lost, after releasing `held` (the caller's copy of the
    // held server of `generation`) when it is found closed. Takes and returns with `lock` held.
    bool LostLocked(std::unique_lock<std::mutex>& lock, const Held& held, std::uint64_t generation);

    const server_link::ServerKind m_Side;
    const std::string m_Tag;
    const std::string m_Computer;
    const SinkTarget m_Target;
    const ServerLinkOptions m_Options;

    mutable std::mutex m_Lock;
    std::condition_variable m_ConnectDone;
    Held m_Held;
    bool m_Connecting = false;
    std::uint64_t m_Generation = 0;           // counts connects and releases
    std::optional<ErrorXML> m_ConnectFailure; // of the last connect
    bool m_InJob = false;
    bool m_JobLost = false;
};

struct PultLinkSetup {
    PultSwitches switches;
    std::string programTag; // "SOLLIX", ...
    // The application's queue of received frames; null: the link keeps a queue of its own.
    platform::GuiQueue<CPackFrame>* queue = nullptr;
    // Called after every queued frame, on the link's reader thread (the shell posts its
    // "frames waiting" event from here).
    std::function<void()> framesArrived;
    // A tool that takes received frames on the reader thread itself sets this; the queue and
    // framesArrived are then not used.
    std::function<void(const CPackFrame&)> deliver;
    // Start reports a failure through this (the shell writes the error line and shows the box).
    std::function<void(const ErrorXML&)> reportError;
    // A line for the program's log (the first refused pack of each kind); may be empty.
    std::function<void(const std::string&)> log;
    // The connection to the server ended without the program closing it; on the connection's
    // delivery thread, after the frames that came before. May be empty.
    std::function<void()> linkLost;
    ServerLinkOptions server;
};

// The link root of a service tool: subclass it (CSollixPult) or use it as it is; a subclass
// that needs its own device or slot types overrides the CDisp factory hooks.
class PultLink : public CDisp {
public:
    explicit PultLink(PultLinkSetup setup);
    // Releases the manager and then the line server; the tree goes with the CDisp base.
    ~PultLink() override;

    // Builds subnet N > module U > slot S (type 1) > device A, links the tree and connects the
    // side that R selects; then the own address is (0, 8) on the manager, (255, 15) on the line
    // server. A failure is reported through reportError (when its text is not empty) and gives
    // false.
    bool Start();
    // Releases and rebuilds the link to the side that R selects; throws ErrorXML.
    void Reconnect();
    // After Start, before Disconnect: connects the side that R selects when it holds no
    // connection (a reconnect that failed, a cancel that ended it); throws ErrorXML naming the
    // server's step. Otherwise nothing.
    void Relink();
    // A job of the program on both sides (ServerSideLink::BeginJob): a link lost during it fails
    // the job's sends with LINK_E_LOST and is not built again before EndJob or Disconnect.
    void BeginJob();
    void EndJob();
    bool LostInJob() const { return m_Line.LostInJob() || m_Manager.LostInJob(); }
    // The frame to the server: channel N (manager: index N - 65536); a direct channel D >= 0
    // rewrites the header's low nibble and uses the direct send. Throws ErrorXML after a second
    // failure. A side that holds no connection is connected first (Relink); before Start and
    // after Disconnect the frame is dropped.
    void SendPack(CPult* subnet, CPackFrame* frame) override;
    void SendPackNoIdent(CPult* subnet, CPackFrame* frame) override;
    // As SendPack, with the sender's direct channel in place of D when it names one.
    void SendFrame(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel) override;
    // The first refused pack of a kind, as a log line through the setup's log.
    void LogRefusal(PackRefusal kind, const CPack& pack) override;
    // Unadvises the sinks and releases both servers; nothing connects again.
    void Disconnect();

    const PultSwitches& Switches() const noexcept { return m_Setup.switches; }
    bool UsesManager() const noexcept { return m_Setup.switches.R > 0; }
    CPult* OwnSubnet() const noexcept { return m_OwnSubnet; }
    CSlot* OwnSlot() const noexcept { return m_OwnSlot; }
    CDev* OwnDevice() const noexcept { return m_OwnDevice; }
    platform::GuiQueue<CPackFrame>& Queue() noexcept { return *m_Queue; }
    ServerSideLink& LineSide() noexcept { return m_Line; }
    ServerSideLink& ManagerSide() noexcept { return m_Manager; }
    bool IsLinked() const { return m_Line.IsConnected() || m_Manager.IsConnected(); }

private:
    void Send(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel);
    void BuildTree();
    ServerSideLink& SelectedSide() noexcept { return UsesManager() ? m_Manager : m_Line; }

    PultLinkSetup m_Setup;
    platform::GuiQueue<CPackFrame> m_OwnQueue;
    platform::GuiQueue<CPackFrame>* m_Queue;
    CPult* m_OwnSubnet = nullptr;
    CSlot* m_OwnSlot = nullptr;
    CDev* m_OwnDevice = nullptr;
    // Declared line first: members go in reverse, so the manager is released first.
    ServerSideLink m_Line;
    ServerSideLink m_Manager;
    // Between a successful Start and Disconnect: the link is to be held.
    std::atomic<bool> m_Linked{false};
};

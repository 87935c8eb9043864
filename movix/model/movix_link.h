#pragma once

// Movix's link to the two servers: each side connects when a lift needs it, both may be up at
// once. Received frames go into the lift collection's inbound queue; the manager's Notify goes
// to the windows. Every call of a side runs under that side's lock, so sends from the lift
// threads, reconnects and drops never overlap.

#include "core/link/pult_link.h"
#include "movix/model/lift_view_sink.h"
#include "movix/model/movix_pult.h"
#include "movix/model/wait_frame_queue.h"

#include <chrono>
#include <string>

inline constexpr char kMovixProgramTag[] = "Movix";
// While reports stream in, the link reads them in steps of this: a report reaches its lift at
// most this much later, and hundreds of lifts cost the reader and the dispatcher one wake-up
// per step instead of one per report. Calls are not held up by it. As long as the view's
// repaint interval: a car moves a floor in about two seconds.
inline constexpr std::chrono::milliseconds kMovixLinkGather{200};
inline constexpr char kMovixLineSendFailure[] = "Error send in LU";
inline constexpr char kMovixManagerSendFailure[] = "m_pIPROSend->SendPack";

class CMovixLink : public FrameLink {
public:
    CMovixLink(CWaitFrameQueue& inbound, LiftViewSink& sink, std::string computer, ServerLinkOptions options);
    ~CMovixLink() override;
    CMovixLink(const CMovixLink&) = delete;
    CMovixLink& operator=(const CMovixLink&) = delete;

    // Connects the side that R selects (the manager when R >= 1) unless it is up. A step that
    // fails undoes the steps before it, so the next call tries again; throws its ErrorXML.
    void Connect(int managerIndex);
    // Unadvises the sinks and releases both servers.
    void Disconnect();
    bool LineUp() const { return m_Line.IsConnected(); }
    bool ManagerUp() const { return m_Manager.IsConnected(); }

    // A frame to its side: the line server on channel N (directly, with the header's low nibble
    // set, when the sending lift has a direct channel), the manager on index N - 65536. Dropped
    // when the side is not connected. E_FAIL ends the send; another failure reconnects and
    // sends once more; a second failure releases the side and throws.
    void SendFrame(CPult& subnet, const CPackFrame& frame, int directChannel) override;

    // Voice link of the lift at (N, U, S, A) or manager index R; one reconnect and retry on
    // failure. The server's result (S_FALSE when the side is not connected); throws ErrorXML
    // when the reconnect fails.
    HRESULT ConnectGgs(int subnet, int module, int slot, int address, int mode);
    HRESULT DisconnectGgs(int subnet, int module, int slot, int address);

    ServerSideLink& LineSide() noexcept { return m_Line; }
    ServerSideLink& ManagerSide() noexcept { return m_Manager; }

private:
    static SinkTarget Target(CWaitFrameQueue& inbound, LiftViewSink& sink);
    HRESULT Guarded(ServerSideLink& side, const std::function<HRESULT()>& call);

    ServerSideLink m_Line;
    ServerSideLink m_Manager;
};

#pragma once

// The receive sinks of the two servers. They copy the frame and hand it on; they never wait
// for the user interface.

#include "core/bus/pack_frame.h"
#include "platform/gui_queue.h"
#include "core/bus/pack_frame.h"
#include "core/link/pult_switches.h"
#include "core/link/server_interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Where a sink hands what it receives.
struct SinkTarget {
    // A received frame, loaded with kind byte 255 and its channel set.
    std::function<void(const CPackFrame&)> deliver;
    // The server's Notify value; may be empty.
    std::function<void(std::int32_t)> notify;
    // The connection ended without this side closing it; may be empty.
    std::function<void()> lost;
    // False when neither of them ever calls a server.
    bool callsServer = true;
};

// The tools' target: push the frame into the queue, then call `framesArrived` (the window's
// "frames waiting" message; may be empty).
SinkTarget QueueSinkTarget(platform::GuiQueue<CPackFrame>& queue, std::function<void()> framesArrived);

// What both sinks do with what they receive.
class CSinkDelivery {
public:
    explicit CSinkDelivery(SinkTarget target) : m_Target(std::move(target)) { }

    // Frames handed on so far.
    std::uint64_t Received() const noexcept { return m_Received.load(); }
    bool TargetCallsServer() const noexcept { return m_Target.callsServer; }

protected:
    // Loads the frame (at most 63 bytes of it) with the channel, delivers it and counts it.
    void Deliver(int channel, std::int32_t length, const std::uint8_t* bytes);
    // Passes the server's value on unread.
    void PassNotify(std::int32_t value) const;
    void PassLost() const;

private:
    SinkTarget m_Target;
    std::atomic<std::uint64_t> m_Received{0};
};

// Sink of the line server.
class CReceive final : public ICommReceive, public CSinkDelivery {
public:
    using CSinkDelivery::CSinkDelivery;

    // Delivers the frame on its channel; S_OK.
    HRESULT ReceivePack(std::int32_t channel, std::int32_t length, const std::uint8_t* bytes) override;
    // The value is the server's and is only passed on; S_OK.
    HRESULT Notify(std::int32_t value) override;
    bool CallsServerBack() const noexcept override { return TargetCallsServer(); }
    void ConnectionLost() override { PassLost(); }
};

// Sink of the manager server: the frame's channel is index + 65536.
class CReceivePro final : public IZORVProReceive, public CSinkDelivery {
public:
    using CSinkDelivery::CSinkDelivery;

    // An index below 0, or one whose channel would not fit an int, names no unit: the frame is
    // dropped and counted. S_OK in every case.
    HRESULT ReceivePack(std::int32_t index, std::int32_t length, const std::uint8_t* bytes) override;
    HRESULT Notify(std::int32_t value) override;
    bool CallsServerBack() const noexcept override { return TargetCallsServer(); }
    void ConnectionLost() override { PassLost(); }

    std::uint64_t Rejected() const noexcept { return m_Rejected.load(); }

private:
    std::atomic<std::uint64_t> m_Rejected{0};
};

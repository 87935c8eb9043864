#pragma once

// Kvintor's root and subnet: CDispTool hands flushed frames to the station queue of the
// frame's destination; CBusSubnet is the one subnet (own address (module, 8), routing off)
// with the 16 station queues and the receive side of the link layer.
//
// The receive side is split: LinkLayerStep runs on the serial input thread (marks, idents,
// the repeat verdict: acknowledgements never wait for a window), ProcessReceivedFrame on the
// user-interface thread (status tracking on the tree, notices).

#include "core/bus/device_tree.h"
#include "kvintor/link/comm.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/queue_out.h"
#include "kvintor/link/serial_queues.h"

#include <array>
#include <functional>
#include <memory>

class CBadLog;

class CBusSubnet : public CPult, public StationQueues {
public:
    static constexpr int kOwnBusAddress = 8;
    static constexpr int kBroadcast = 15;
    static constexpr int kStations = 16;

    CBusSubnet(SerialOutQueue& out, const BusTiming& timing, platform::Clock& clock, CBadLog* errors);
    ~CBusSubnet() override;

    // A notice for (module, slot): RaiseNotice of the application.
    void SetNoticeRaiser(std::function<void(int module, int slot, int notice)> raise) { m_Raise = std::move(raise); }

    // --- Tree --------------------------------------------------------------------------
    void Rebuild();
    void EnsureOwnModule(int module, int slot);
    void SortTree();
    KvSlot* FindSlot(int module, int slot) const noexcept;
    // Creates slots 0..7 and 10..14 only (type 1, frame header 8 << 4 | slot).
    KvSlot* FindOrCreateSlot(int module, int slot);
    void CreateParameterHolders();

    // --- Send side ---------------------------------------------------------------------
    // Stations 0..7 acknowledged, 8..15 not; others dropped (false).
    bool QueueFrame(int station, const CPackFrame& frame, std::shared_ptr<SendBatch> batch = nullptr);
    bool QueueFrameNoIdent(int station, const CPackFrame& frame, std::shared_ptr<SendBatch> batch = nullptr);
    void OnMark(int station, int mark);
    bool OnIdent(int station, int ident);
    bool StartQueues() override;
    void StopQueues() override;
    CQueueOut& Queue(int station) { return *m_Queues[static_cast<std::size_t>(station & 0x0F)]; }

    // --- Receive side ------------------------------------------------------------------
    // Input thread: for a frame from a station to us or all, the marks and the ident; sets
    // `repeat`. Synthetic frames are left alone.
    void LinkLayerStep(ReceivedFrame& item);
    // Its two halves, in this order: the marks (and the resend a frame without ours asks
    // for), then the ident and the repeat verdict.
    void TakeMarks(ReceivedFrame& item);
    void TakeIdent(ReceivedFrame& item);
    // User-interface thread: status tracking of command 24; false when the frame repeats
    // one already handled (skip its packs).
    bool ProcessReceivedFrame(ReceivedFrame& item);

    // The identification request to all stations (command 40 to (255, 15)), queued.
    void SendIdentifyAll();

private:
    // A frame of another station to us or to all, not made by the program.
    bool FromStation(const ReceivedFrame& item) const;
    void TrackStatus(KvSlot& slot, const CPack& pack);
    void Raise(int module, int slot, int notice);

    std::array<std::unique_ptr<CQueueOut>, kStations> m_Queues;
    std::function<void(int, int, int)> m_Raise;
};

// The completion of the frames a thread flushes while the scope lives (see SendBatch).
class SendBatchScope {
public:
    // `group`: the batch belongs to it (see SendBatch).
    explicit SendBatchScope(std::shared_ptr<SendBatch> group = nullptr);
    ~SendBatchScope();
    SendBatchScope(const SendBatchScope&) = delete;
    SendBatchScope& operator=(const SendBatchScope&) = delete;

    const std::shared_ptr<SendBatch>& Batch() const { return m_Batch; }
    static std::shared_ptr<SendBatch> Current();

private:
    std::shared_ptr<SendBatch> m_Batch;
    std::shared_ptr<SendBatch> m_Outer;
};

class CDispTool : public CDisp {
public:
    explicit CDispTool(ReceivedQueue& received) : m_Received(received) { }

    void SendPack(CPult* subnet, CPackFrame* frame) override;
    void SendPackNoIdent(CPult* subnet, CPackFrame* frame) override;
    bool ReadFrame(CPult* subnet, CPackFrame* frame) override;
    // Status tracking; true whatever it found (use CBusSubnet::ProcessReceivedFrame for the
    // repeat verdict).
    bool FilterFrame(CPult* subnet, CPackFrame* frame) override;

    std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type) override;
    std::unique_ptr<CDev> NewDevice(CSlot* slot, int address) override;
    std::unique_ptr<CSlotEntry> NewSlotEntry(CSlot* slot, int number) override;

private:
    ReceivedQueue& m_Received;
};

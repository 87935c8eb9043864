#pragma once

// The monitor's engine as the application drives it: the catalogue, the device tree, the
// lift collection and the scenario replay. GUI-thread operations unless said otherwise.

#include "catalog/station_catalog.h"
#include "core/link/server_client.h"
#include "movix/model/instance_handoff.h"
#include "movix/model/lift_tab.h"
#include "movix/model/movix_link.h"
#include "movix/model/movix_pult.h"
#include "movix/model/scenario.h"

#include <memory>
#include <string>

class MovixEngine {
public:
    explicit MovixEngine(LiftViewSink& sink, platform::Clock& clock = platform::SystemClock::Instance(),
                         movix::PollThread polls = movix::PollThread::Own);
    // Stops the threads and the replay.
    ~MovixEngine();
    MovixEngine(const MovixEngine&) = delete;
    MovixEngine& operator=(const MovixEngine&) = delete;

    StationMessageCatalog& Catalog() noexcept { return m_Catalog; }
    CMovixPult& Pult() noexcept { return m_Pult; }
    CLiftTab& Lifts() noexcept { return m_Lifts; }
    const LiftContext& Context() const noexcept { return m_Context; }
    // The poll cycles of every lift (a caller-run schedule is stepped through it).
    movix::PollScheduler& Polls() noexcept { return m_Polls; }

    // Scenario mode: replays the file instead of connecting; false (box shown) on failure.
    bool StartScenario(const std::string& path);
    void StopScenario();
    bool ScenarioMode() const noexcept { return m_ScenarioMode; }

    // The first lift, built from the switches; threads not started.
    CLift* AddLift(const LiftSettings& settings);
    // A lift handed over by a later start: the threads are stopped, the lift added and the
    // threads started again. An existing lift of the same numbers is returned unchanged.
    CLift* TakeHandOff(const LiftSettings& settings);
    // Stops the threads, removes and deletes the lift, numbers the columns again and restarts
    // the threads when lifts are left. Returns the number of lifts left.
    std::size_t RemoveLift(int liftId);

    bool StartThreads();
    void StopThreads();
    int MaxFloorBase() const { return m_Lifts.GetMaxFloorBase(); }

    // Server mode: the servers run on `computer` (empty: this computer). Once, before Connect.
    void SetServerLink(std::string computer, ServerLinkOptions options = {});
    // Connects the side that R selects unless it is up: true at once in scenario mode; a
    // failure shows the system error box with the failing step and gives false.
    bool Connect(int managerIndex);
    // Unadvises and releases both sides.
    void Disconnect();
    CMovixLink* Link() noexcept { return m_Link.get(); }
    const CMovixLink* Link() const noexcept { return m_Link.get(); }

    // The voice link of a lift: true only when the server answered S_OK, its answer in
    // `answer` when one came. Without a connected side (or in scenario mode) false; a failed
    // reconnect shows its box and gives false.
    bool ConnectGgs(int liftId, int mode, HRESULT* answer = nullptr);
    bool DisconnectGgs(int liftId);

    // A lift waiting in the hand-off record (every 100 ms on the GUI thread): connected and
    // added unless it is monitored already; pending cleared in every case. True when a lift
    // was waiting (the window then repaints, fits and restores itself).
    bool TakeHandOff(InstanceHandOff& record);

private:
    LiftViewSink& m_Sink;
    StationMessageCatalog m_Catalog;
    // The dispatcher and the lifts' state threads hand each report on in turn.
    platform::SharedProcessor m_Processor;
    // One thread and one timer for the poll cycles of every lift.
    movix::PollScheduler m_Polls;
    LiftContext m_Context;
    CMovixPult m_Pult;
    CLiftTab m_Lifts;
    ScenarioReplay m_Replay;
    bool m_ScenarioMode = false;
    std::unique_ptr<CMovixLink> m_Link;
};

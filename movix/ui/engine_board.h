#pragma once

// The windows' view of the engine: the lift collection's lifts as copies taken under each
// lift's lock, their texts, removal, and the voice-link calls of the server link.

#include <functional>

#include "movix/model/movix_engine.h"
#include "movix/ui/lift_board.h"

// What a lift's copy looks like to the painter.
LiftLook LookOf(const LiftDisplay& display);
LiftFacts FactsOf(const LiftDisplay& display);

// The server link's voice-link calls for one lift (N, U, S, A as the lift names them).
struct GgsLink {
    std::function<GgsRequest(const LiftSettings& lift, GgsMode mode)> connect;
    std::function<GgsRequest(const LiftSettings& lift)> disconnect;
};

class CEngineBoard final : public CLiftBoard {
public:
    explicit CEngineBoard(MovixEngine& engine);

    // Without one every voice-link request finds no link (scenario mode).
    void SetGgsLink(GgsLink link) { m_Ggs = std::move(link); }
    // Whether the server side of a subnet is connected; a lift on a side that is not shows
    // that nothing is known of it (no information). Without one every side counts as up.
    void SetServerUp(std::function<bool(int subnet)> up) { m_ServerUp = std::move(up); }

    int LiftCount() const override;
    LiftLook Look(int column) const override;
    std::optional<int> ColumnOf(int liftId) const override;
    int LiftIdAt(int column) const override;
    int RowCount() const override;
    int MaxFloorBase() const override;
    void SetSelectedFloor(int liftId, int floor) override;
    bool RemoveLift(int liftId) override;
    std::optional<LiftFacts> Facts(int liftId) const override;
    std::string StateText(int liftId, int flag) const override;
    std::string StationMessageText(int liftId) const override;
    GgsRequest ConnectGgs(int liftId, GgsMode mode) override;
    GgsRequest DisconnectGgs(int liftId) override;
    bool VoiceLinkUp(int liftId) const override;
    void StopLift(int liftId) override;
    void StartLift(int liftId) override;
    bool IsSlotOf(int liftId, const std::optional<std::array<int, 3>>& slot) const override;

private:
    CLift* Find(int liftId) const;
    LiftSettings SettingsOf(const CLift& lift) const;

    MovixEngine& m_Engine;
    // Nothing is known of a lift while its server side is down.
    bool Unknown(const LiftDisplay& d) const;

    GgsLink m_Ggs;
    std::function<bool(int subnet)> m_ServerUp;
};

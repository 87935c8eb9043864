#pragma once

// A lift board over a table of lift looks, for the window tests: it records what the
// windows asked of it.

#include <algorithm>
#include <map>
#include <vector>

#include "movix/ui/lift_board.h"

class CFakeLiftBoard final : public CLiftBoard {
public:
    std::vector<LiftLook> lifts;
    std::map<int, LiftFacts> facts;
    std::map<int, std::map<int, std::string>> stateTexts;
    std::map<int, std::string> stationTexts;
    GgsRequest ggsAnswer = GgsRequest::Sent;
    bool voiceUp = false;
    std::vector<std::string> calls; // "connect 7 car", "stop 7", ...

    LiftLook& Add(LiftLook look)
    {
        look.column = static_cast<int>(lifts.size());
        if (look.id == 0) {
            look.id = static_cast<int>(lifts.size()) + 1;
        }
        lifts.push_back(std::move(look));
        return lifts.back();
    }

    int LiftCount() const override { return static_cast<int>(lifts.size()); }
    LiftLook Look(int column) const override { return lifts.at(static_cast<std::size_t>(column)); }
    int LiftIdAt(int column) const override { return lifts.at(static_cast<std::size_t>(column)).id; }
    std::optional<int> ColumnOf(int id) const override
    {
        for (std::size_t i = 0; i < lifts.size(); ++i) {
            if (lifts[i].id == id) {
                return static_cast<int>(i);
            }
        }
        return std::nullopt;
    }
    int RowCount() const override
    {
        int above = 0, base = 0;
        for (const LiftLook& l : lifts) {
            above = std::max(above, l.floors - l.base);
            base = std::max(base, l.base);
        }
        return lifts.empty() ? 0 : above + base;
    }
    int MaxFloorBase() const override
    {
        int base = 0;
        for (const LiftLook& l : lifts) {
            base = std::max(base, l.base);
        }
        return base;
    }
    void SetSelectedFloor(int id, int floor) override
    {
        if (auto c = ColumnOf(id)) {
            lifts[static_cast<std::size_t>(*c)].selectedFloor = floor;
        }
    }
    bool RemoveLift(int id) override
    {
        const auto c = ColumnOf(id);
        if (!c) {
            return false;
        }
        calls.push_back("remove " + std::to_string(id));
        lifts.erase(lifts.begin() + *c);
        for (std::size_t i = 0; i < lifts.size(); ++i) {
            lifts[i].column = static_cast<int>(i);
        }
        return true;
    }
    std::optional<LiftFacts> Facts(int id) const override
    {
        const auto it = facts.find(id);
        return it == facts.end() ? std::nullopt : std::optional<LiftFacts>(it->second);
    }
    std::string StateText(int id, int flag) const override
    {
        const auto it = stateTexts.find(id);
        if (it != stateTexts.end() && it->second.count(flag) != 0) {
            return it->second.at(flag);
        }
        return "flag " + std::to_string(flag);
    }
    std::string StationMessageText(int id) const override
    {
        const auto it = stationTexts.find(id);
        return it == stationTexts.end() ? std::string() : it->second;
    }
    GgsRequest ConnectGgs(int id, GgsMode mode) override
    {
        calls.push_back("connect " + std::to_string(id) + (mode == GgsMode::Car ? " car" : " room"));
        return ggsAnswer;
    }
    GgsRequest DisconnectGgs(int id) override
    {
        calls.push_back("disconnect " + std::to_string(id));
        return ggsAnswer;
    }
    bool VoiceLinkUp(int) const override { return voiceUp; }
    void StopLift(int id) override { calls.push_back("stop " + std::to_string(id)); }
    void StartLift(int id) override { calls.push_back("start " + std::to_string(id)); }
    bool IsSlotOf(int id, const std::optional<std::array<int, 3>>& slot) const override
    {
        const auto it = facts.find(id);
        if (it == facts.end()) {
            return false;
        }
        if (!slot) {
            return it->second.N > 65536;
        }
        return it->second.N == (*slot)[0] && it->second.U == (*slot)[1] && it->second.S == (*slot)[2];
    }
};

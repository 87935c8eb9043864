#pragma once

// A console link for window tests: records what the window sends and hands over packs
// the test queues, as the driver's receive filter would.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "consoles/common/console_link.h"
#include "consoles/common/console_protocol.h"

class CFakeConsoleLink final : public IConsoleLink {
public:
    void SendKey(int a, int b) override
    {
        if (m_Answered && (m_Flag || !m_KeysNeedFlag))
            m_Keys.emplace_back(a, b);
    }
    void SendExit() override { ++m_Exits; }
    void SetProbeAnswer(bool flag) override
    {
        m_Answered = true;
        m_Flag = flag;
        ++m_Wakes;
    }
    bool IsAnswered() const override { return m_Answered; }
    bool HasProtocolFlag() const override { return m_Flag; }
    bool PopPack(CPack& pack) override
    {
        if (m_Packs.empty())
            return false;
        pack = m_Packs.front();
        m_Packs.pop_front();
        return true;
    }
    std::string TargetCaption() const override { return "5:3:2:7"; }

    // A pack from the device 3:2, address 7, to the own address 0:8, decoded as received.
    void QueueAnswer(int sub, const std::vector<std::uint8_t>& sextets, int tail = CPack::kNoTail)
    {
        CPack pack;
        pack.BuildCommand(0, 8, 3, 2, 7, kConsoleAnswer, sub, sextets, tail);
        CPack parsed;
        parsed.Parse(pack.Bytes());
        m_Packs.push_back(parsed);
    }

    bool m_KeysNeedFlag = false; // Stanver's rule: keys only with MECS
    bool m_Answered = false;
    bool m_Flag = false;
    int m_Wakes = 0;
    int m_Exits = 0;
    std::vector<std::pair<int, int>> m_Keys;
    std::deque<CPack> m_Packs;
};

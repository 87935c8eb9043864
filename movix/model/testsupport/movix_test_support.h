#pragma once

// Test fixtures: a link that records every flushed frame, a sink that records every request,
// and a small tree with one or more lifts.

#include "core/bus/error_xml.h"
#include "core/bus/monitor_state.h"
#include "movix/model/movix_engine.h"
#include "movix/model/movix_slot.h"
#include "movix/model/testsupport/lift_steps.h"
#include "platform/clock.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace movix_test {

inline std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

struct SentFrame {
    int subnet;
    int kind;
    int direct;
    std::string bytes;
};

class RecordingLink : public FrameLink {
public:
    void SendFrame(CPult& subnet, const CPackFrame& frame, int directChannel) override
    {
        std::lock_guard lock(m_Lock);
        m_Frames.push_back({subnet.m_Number, frame.Kind(), directChannel, Hex(frame.Bytes())});
        if (m_FailNext > 0) {
            --m_FailNext;
            throw ErrorXML("Error send in LU", static_cast<int>(0x80070005u));
        }
    }
    std::vector<SentFrame> Take()
    {
        std::lock_guard lock(m_Lock);
        std::vector<SentFrame> out;
        out.swap(m_Frames);
        return out;
    }
    std::vector<std::string> TakeBytes()
    {
        std::vector<std::string> out;
        for (auto& f : Take())
            out.push_back(f.bytes);
        return out;
    }
    int m_FailNext = 0;

private:
    std::mutex m_Lock;
    std::vector<SentFrame> m_Frames;
};

class RecordingSink : public LiftViewSink {
public:
    void DrawCar(int id) override { Add("car " + std::to_string(id)); }
    void DrawFloorMarks(int id) override { Add("marks " + std::to_string(id)); }
    void DrawStatusIcon(int id) override { Add("icon " + std::to_string(id)); }
    void Repaint() override { Add("repaint"); }
    void RepaintAndFit() override { Add("fit"); }
    void GgsUp(const SlotKey& k) override
    {
        Add("ggs " + std::to_string(k.subnet) + ":" + std::to_string(k.module) + ":" + std::to_string(k.slot));
    }
    void ManagerNotify(int value) override { Add("notify " + std::to_string(value)); }
    void ShowSystemError(int code, const std::string& context) override
    {
        Add("error " + std::to_string(code) + " " + context);
    }
    void ShowError(const std::string& text) override { Add("box " + text); }

    std::vector<std::string> Take()
    {
        std::lock_guard lock(m_Lock);
        std::vector<std::string> out;
        out.swap(m_Calls);
        return out;
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_Lock);
        return m_Calls.size();
    }

private:
    void Add(std::string call)
    {
        std::lock_guard lock(m_Lock);
        m_Calls.push_back(std::move(call));
    }
    std::mutex m_Lock;
    std::vector<std::string> m_Calls;
};

inline LiftSettings Settings(int subnet, int module, int slot, int address)
{
    LiftSettings s;
    s.subnet = subnet;
    s.module = module;
    s.slot = slot;
    s.address = address;
    return s;
}

// A frame as a unit sends it: header (S << 4) | 0F, one pack of the given bytes.
inline CPackFrame ReportFrame(int channel, std::vector<std::uint8_t> pack, int slot = 3)
{
    CPackFrame frame;
    frame.Init(slot, 0x0F, 255);
    frame.SetChannel(channel);
    CPack p;
    p.Parse(pack);
    frame.AddPack(p);
    return frame;
}

// Command-26 reply from (5,3) address 1 to (255,15): data from byte 8, then 00 and the sub-command.
inline std::vector<std::uint8_t> Reply26(int sub, std::vector<std::uint8_t> data, int address = 1)
{
    const SextetPair pair = PackPair(address, sub);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(10 + data.size());
    for (std::uint8_t b : {std::uint8_t{0x01}, std::uint8_t{0x13}, std::uint8_t{0x3F}, std::uint8_t{0x3F},
                           std::uint8_t{0x00}, std::uint8_t{0x1A}, pair.first, pair.second})
        bytes.push_back(b);
    for (std::uint8_t b : data)
        bytes.push_back(b);
    bytes.push_back(0x00);
    bytes.push_back(static_cast<std::uint8_t>(sub));
    return bytes;
}

// A state record (command 25) from (5,3) address 1: four flag bytes and the extra word.
inline std::vector<std::uint8_t> StateRecordBytes(std::vector<std::uint8_t> flags, std::uint16_t extra = 0)
{
    std::vector<std::uint8_t> bytes{0x01, 0x13, 0x3F, 0x3F, 0x00, 0x19, 0x00, 0x11};
    bytes.insert(bytes.end(), flags.begin(), flags.end());
    bytes.push_back(static_cast<std::uint8_t>(extra & 0x3F));
    bytes.push_back(static_cast<std::uint8_t>((extra >> 8) & 0x3F));
    return bytes;
}

// A main state of format 1 (12 numbers) or 2 (20 numbers) as the guide's n0..n19.
inline std::vector<std::uint8_t> MainState(std::vector<std::uint8_t> numbers) { return Reply26(10, numbers); }

// One lift, (1,5,3,1), on an engine that runs on a test clock and sends through `link`.
template <class Sink = RecordingSink, class Link = RecordingLink> struct OneLift {
    OneLift()
    {
        engine.Pult().SetLink(&link);
        engine.Pult().SetRunning(true);
        lift = engine.AddLift(Settings(1, 5, 3, 1));
    }
    // A one-pack frame on subnet 1, as the state thread takes it.
    void Report(std::vector<std::uint8_t> pack) { LiftSteps::ProcessFrame(*lift, ReportFrame(1, std::move(pack))); }

    platform::ManualClock clock;
    Sink sink;
    Link link;
    MovixEngine engine{sink, clock};
    CLift* lift = nullptr;
};

} // namespace movix_test

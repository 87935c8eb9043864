#pragma once

// Kvintor's engine on a simulated bus: the services with a SimSerialPort, time by hand for the
// protocol waits, short arbitration back-offs, logs in a temporary folder.

#include "kvintor/link/kvintor_services.h"
#include "kvintor/link/testsupport/fast_timing.h"
#include "peers/kvintor_bus/testsupport/bus_sim_fixture.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvtest {

using platform::testing::Eventually;

struct BusSim : ::testing::Test, peers::SimBusRig {
    explicit BusSim(int busBaud = 9600, BusTiming timing = FastTiming()) : peers::SimBusRig(busBaud)
    {
        root = platform::testing::UniqueTempDir("kv_sim_");
        KvintorServices::Options options;
        options.port = &port;
        options.timing = timing;
        options.clock = &clock;
        services = std::make_unique<KvintorServices>(options);
        services->Start(root);
        services->m_PortName = "SIM1";
        services->m_Speed = busBaud;
    }
    ~BusSim() override
    {
        services->Stop();
        services.reset();
        std::filesystem::remove_all(root);
    }

    void OpenPort()
    {
        int code = 0;
        std::string message;
        ASSERT_TRUE(services->Open(code, message)) << message << " " << code;
    }
    // The slot of `station` in module 12, the subnet's own module made 12.
    KvSlot* Slot(int station)
    {
        services->Subnet().m_OwnModule = 12;
        services->Subnet().Rebuild();
        return services->Subnet().FindOrCreateSlot(12, station);
    }
    // Frames the program took in so far, through the link layer's receive step.
    std::vector<ReceivedFrame> Drain()
    {
        std::vector<ReceivedFrame> out;
        ReceivedFrame item;
        while (services->Received().TryPop(item)) {
            services->Subnet().ProcessReceivedFrame(item);
            out.push_back(item);
        }
        return out;
    }
    // Packs of the frames drained until `pred` holds for one of them (real-time bound only).
    bool WaitForPack(std::function<bool(const CPack&, const ReceivedFrame&)> pred, std::vector<CPack>* seen = nullptr)
    {
        return Eventually([&] {
            for (auto& item : Drain()) {
                if (item.repeat)
                    continue;
                CPack p;
                for (auto packs = item.frame.Packs(); packs.Next(p);) {
                    if (seen != nullptr)
                        seen->push_back(p);
                    if (pred(p, item))
                        return true;
                }
            }
            return false;
        });
    }
    std::string ErrorLogText() const
    {
        std::ifstream in(services->Errors().Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string TrafficLogText() const
    {
        std::ifstream in(services->Traffic().Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path root;
    std::unique_ptr<KvintorServices> services;
};

inline std::vector<std::uint8_t> Vec(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

} // namespace kvtest

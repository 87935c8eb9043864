#pragma once

// Kvintor's engine for the window tests: a temporary folder, simulated buses on their ports,
// the services on them and, when asked, the application object. A test adds its buses and
// devices, then starts the engine.

#include "core/app/scripted_message_boxes.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/link/testsupport/fast_timing.h"
#include "kvintor/ui/kv_app.h"
#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"
#include "platform/clock.h"
#include "platform/testsupport/test_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

struct KvintorRig {
    enum class Time { System, Manual }; // the buses' and the engine's clock

    struct Engine {
        BusTiming timing = FastTiming();
        std::vector<std::string> portList; // empty: the services' own list
        std::string portName = "SIM1";
        int speed = 9600;
        bool app = true; // the application object made on the services
    };

    // `name` is the temporary folder's stem.
    explicit KvintorRig(const std::string& name, Time time = Time::System)
        : clock(time == Time::Manual ? static_cast<platform::Clock&>(manualClock) : platform::SystemClock::Instance())
    {
        root = platform::testing::UniqueTempDir(name + "_");
    }
    ~KvintorRig()
    {
        app.reset();
        if (services != nullptr)
            services->Stop();
        services.reset();
        std::filesystem::remove_all(root);
    }
    KvintorRig(const KvintorRig&) = delete;
    KvintorRig& operator=(const KvintorRig&) = delete;

    std::shared_ptr<peers::SimBus> AddBus(const std::string& portName, int baud)
    {
        auto bus = std::make_shared<peers::SimBus>(baud, clock);
        network.Add(portName, bus);
        return bus;
    }
    static std::shared_ptr<peers::SimSlotDevice> AddDevice(peers::SimBus& bus, const peers::SimSlotConfig& config)
    {
        auto device = std::make_shared<peers::SimSlotDevice>(config);
        bus.AddStation(device);
        return device;
    }

    void Start(const Engine& engine)
    {
        KvintorServices::Options options;
        options.port = &port;
        options.timing = engine.timing;
        options.clock = &clock;
        services = std::make_unique<KvintorServices>(options);
        services->Start(root);
        if (!engine.portList.empty())
            services->m_PortList = engine.portList;
        services->m_PortName = engine.portName;
        services->m_Speed = engine.speed;
        if (engine.app)
            app = std::make_unique<CKvintorApp>(*services, boxes, root, root / "locks");
    }

    // Opens the port with the subnet's own module `module` and takes the slot of `station`.
    void OpenSlot(int module, int station)
    {
        int code = 0;
        std::string message;
        opened = services->Open(code, message);
        services->Subnet().m_OwnModule = module;
        services->Subnet().Rebuild();
        slot = services->Subnet().FindOrCreateSlot(module, station);
    }

    platform::ManualClock manualClock;
    platform::Clock& clock;
    std::filesystem::path root;
    peers::SimNetwork network;
    peers::SimSerialPort port{network};
    std::unique_ptr<KvintorServices> services;
    CScriptedMessageBoxes boxes;
    std::unique_ptr<CKvintorApp> app;
    KvSlot* slot = nullptr;
    bool opened = false;
};

} // namespace kvtest

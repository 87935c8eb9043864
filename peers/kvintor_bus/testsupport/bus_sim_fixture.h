#pragma once

// A simulated serial bus ready for a driver under test: a network with one bus on port
// "SIM1", the port the driver opens, time by hand for the protocol waits.

#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"
#include "platform/clock.h"

#include <memory>

namespace peers {

struct SimBusRig {
    explicit SimBusRig(int busBaud = 9600)
    {
        bus = std::make_shared<SimBus>(busBaud, clock);
        network.Add("SIM1", bus);
    }

    std::shared_ptr<SimSlotDevice> AddDevice(SimSlotConfig config)
    {
        auto device = std::make_shared<SimSlotDevice>(config);
        bus->AddStation(device);
        return device;
    }

    platform::ManualClock clock;
    SimNetwork network;
    SimSerialPort port{network};
    std::shared_ptr<SimBus> bus;
};

} // namespace peers

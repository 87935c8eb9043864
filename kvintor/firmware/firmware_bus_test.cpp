// Firmware loading through Kvintor's whole bus engine: serial driver, link layer and tree on
// the simulated bus, the flash of a slot's equipment and of a lift unit behind a local-bus
// controller.

#include <atomic>
#include <fstream>
#include <thread>

#include "kvintor/firmware/vantel_bus_link.h"
#include "kvintor/firmware/testsupport/vantel_test_view.h"
#include "kvintor/link/testsupport/bus_sim_fixture.h"
#include "kvintor/link/kv_tree.h"

using namespace kvtest;
using vantel_test::Quick;
using vantel_test::RecordingView;

namespace {

constexpr int kModule = 12;
constexpr int kStation = 3;
constexpr int kUnit = 5;

struct FirmwareOnBus : BusSim {
    ~FirmwareOnBus() override { StopPump(); }

    // Slot mode: an Ethernet link controller with its own flash. Device mode: a local-bus
    // controller with a lift unit that has one.
    KvSlot* Connect(bool deviceMode)
    {
        peers::SimSlotConfig c;
        c.station = kStation;
        c.module = kModule;
        if (deviceMode) {
            c.kind = 0;
            c.words[32] = 1 << kUnit;
            peers::SimLiftUnit unit;
            unit.iap = true;
            unit.flash = flash;
            c.liftUnits[kUnit] = unit;
        } else {
            c.kind = 39;
            c.status[3] = 1; // the loader is there
            c.flash = flash;
        }
        device = AddDevice(c);
        OpenPort();
        services->ConnectTail();
        EXPECT_TRUE(WaitForPack([](const CPack& p, const ReceivedFrame&) { return p.m_Command == 8; }));
        services->Subnet().m_OwnModule = kModule;
        services->Subnet().Rebuild();
        KvSlot* slot = services->Subnet().FindOrCreateSlot(kModule, kStation);
        if (deviceMode && slot != nullptr)
            unitDevice = slot->AddDevice(std::make_unique<KvDev>(kUnit, slot));
        return slot;
    }

    // Stops the pump when it goes: declared after the model, it goes first, also when an
    // assertion leaves the test early.
    struct Pump {
        FirmwareOnBus& rig;
        ~Pump() { rig.StopPump(); }
    };
    // The active dialog's receive loop: frames through the link layer's step, then their
    // packs to the rows.
    [[nodiscard]] Pump StartPump(VantelModel& model)
    {
        m_Pump = std::thread([this, &model] {
            // Each round waits for a frame; the bound only lets the loop see a stop.
            while (!m_Stop)
                services->DeliverReceived([&](const CPack& p) { model.OnPack(p); }, std::chrono::milliseconds(50));
        });
        return Pump{*this};
    }
    void StopPump()
    {
        m_Stop = true;
        if (m_Pump.joinable())
            m_Pump.join();
    }

    std::filesystem::path Image(std::size_t size)
    {
        const auto path = root / "fw.B21";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(0xA0 ^ i));
        return path;
    }

    void LoadAndActivate(bool deviceMode)
    {
        KvSlot* slot = Connect(deviceMode);
        ASSERT_NE(slot, nullptr);
        VantelBusLink link(*slot, unitDevice);
        RecordingView view;
        VantelModel model(link.Target(), link, view, root / "locks", Quick());
        const Pump pump = StartPump(model);
        model.Open();
        ASSERT_TRUE(view.WaitEnded(0));
        ASSERT_TRUE(view.Get(view.reports).empty()) << view.Get(view.reports)[0];
        EXPECT_EQ(model.PageCount(), 3);

        ASSERT_EQ(model.Load(1, Image(96)), VantelModel::Action::Started);
        ASSERT_TRUE(view.WaitEnded(1));
        ASSERT_TRUE(view.Get(view.reports).empty()) << view.Get(view.reports)[0];
        EXPECT_EQ(flash->pages[0].state, 0xAA);
        ASSERT_EQ(flash->pages[0].data.size(), 96u);
        for (std::size_t i = 0; i < 96; ++i)
            ASSERT_EQ(flash->pages[0].data[i], static_cast<std::uint8_t>(0xA0 ^ i));
        EXPECT_EQ(view.Get(view.rows).at(1).stateOrLength, "96");

        ASSERT_EQ(model.Activate(1), VantelModel::Action::Started);
        ASSERT_TRUE(view.WaitEnded(1, 2));
        ASSERT_TRUE(view.Get(view.reports).empty()) << view.Get(view.reports)[0];
        EXPECT_TRUE(flash->pages[0].active);
        EXPECT_TRUE(view.Get(view.rows).at(1).active);
        model.Close();
        EXPECT_TRUE(bus->Violations().empty()) << bus->Violations()[0];
    }

    std::shared_ptr<SimIapModule> flash = std::make_shared<SimIapModule>();
    std::shared_ptr<peers::SimSlotDevice> device;
    CDev* unitDevice = nullptr;

private:
    std::atomic<bool> m_Stop{false};
    std::thread m_Pump;
};

TEST_F(FirmwareOnBus, SlotModeLoadsAndActivatesA96ByteImage) { LoadAndActivate(false); }

TEST_F(FirmwareOnBus, DeviceModeLoadsAndActivatesThroughTheLocalBusController) { LoadAndActivate(true); }

TEST_F(FirmwareOnBus, ErasingTheActivePageIsRefusedByTheDevice)
{
    flash->pages[1].state = 0xAA;
    flash->pages[1].active = true;
    flash->pages[1].data.assign(64, 0);
    KvSlot* slot = Connect(false);
    ASSERT_NE(slot, nullptr);
    VantelBusLink link(*slot, nullptr);
    RecordingView view;
    VantelModel model(link.Target(), link, view, root / "locks", Quick());
    const Pump pump = StartPump(model);
    model.Open();
    ASSERT_TRUE(view.WaitEnded(0));
    ASSERT_EQ(model.Erase(2), VantelModel::Action::Started);
    ASSERT_TRUE(view.WaitEnded(2));
    const auto reports = view.Get(view.reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Очистка страницы произошла с ошибкой (8) Попытка стереть активную страницу памяти");
    EXPECT_TRUE(flash->pages[1].active);
    model.Close();
}

} // namespace

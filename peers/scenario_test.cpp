#include "platform/testsupport/test_dir.h"
#include "peers/scenario.h"
#include "platform/error_text.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace peers;
using server_link::Method;
using server_link::ServerKind;

namespace {

std::string Hex64(std::uint8_t first)
{
    std::string text;
    for (int i = 0; i < 64; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>((first + i) & 0xFF));
        text += b;
    }
    return text;
}

TEST(Scenario, EveryKindOfLineIsUnderstood)
{
    const std::string text = "# stand-in for a Sollix run\n"
                             "lift channel=5 module=1 slot=2 address=3 type=12 subtype=4 flags=2 iap=yes image-hex=\"" +
        Hex64(0x10) +
        "\"\n"
        "\n"
        "controller channel=5 module=1 slot=3 kind=51 version=2.7 admin-module=9 admin-slot=4 "
        "memory-hex=\"01 02 03\"   # trailing comment\r\n"
        "fault call method=SendPack action=fail code=LINK_E_LOST count=2 skip=1\n"
        "fault call method=Connect action=fail code=0x80070005\n"
        "fault call method=SendPackDirect action=late delay-ms=250 count=always\n"
        "fault device channel=5 module=1 slot=2 address=3 request=word-read at=8 action=no-answer\n"
        "fault device channel=5 module=1 slot=3 request=block-read action=busy delay-ms=300";
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, ServerKind::Line, ".", s, error)) << error;
    ASSERT_EQ(s.lifts.size(), 1u);
    EXPECT_EQ(s.lifts[0].key, (DeviceKey{5, 1, 2, 3}));
    EXPECT_EQ(s.lifts[0].config.type, 12);
    EXPECT_EQ(s.lifts[0].config.subtype, 4);
    EXPECT_EQ(s.lifts[0].config.flags, 2);
    EXPECT_TRUE(s.lifts[0].config.iap);
    EXPECT_TRUE(s.lifts[0].config.nvramAccess);
    EXPECT_EQ(s.lifts[0].config.nvram[0], 0x10);
    EXPECT_EQ(s.lifts[0].config.nvram[63], 0x4F);

    ASSERT_EQ(s.controllers.size(), 1u);
    EXPECT_EQ(s.controllers[0].key, (DeviceKey{5, 1, 3, kNodeAddress}));
    const LinkControllerConfig& c = s.controllers[0].config;
    EXPECT_EQ(c.nodeKind, 51);
    EXPECT_EQ(c.info[0], 2);
    EXPECT_EQ(c.info[1], 7);
    EXPECT_EQ(c.adminModule, 9);
    EXPECT_EQ(c.adminSlot, 4);
    ASSERT_EQ(c.memory.size(), kControllerMemoryBytes);
    EXPECT_EQ(c.memory[2], 3);
    EXPECT_EQ(c.memory[3], 0);

    ASSERT_EQ(s.callFaults.size(), 3u);
    EXPECT_EQ(s.callFaults[0].method, Method::SendPack);
    EXPECT_EQ(s.callFaults[0].action, CallFaultAction::Fail);
    EXPECT_EQ(s.callFaults[0].code, LINK_E_LOST);
    EXPECT_EQ(s.callFaults[0].count, 2);
    EXPECT_EQ(s.callFaults[0].skip, 1);
    EXPECT_EQ(s.callFaults[1].method, Method::Connect);
    EXPECT_EQ(s.callFaults[1].code, E_ACCESSDENIED);
    EXPECT_EQ(s.callFaults[2].action, CallFaultAction::LateReply);
    EXPECT_EQ(s.callFaults[2].delay, std::chrono::milliseconds(250));
    EXPECT_EQ(s.callFaults[2].count, -1);

    ASSERT_EQ(s.deviceFaults.size(), 2u);
    EXPECT_EQ(s.deviceFaults[0].device, (DeviceKey{5, 1, 2, 3}));
    EXPECT_EQ(s.deviceFaults[0].request, RequestKind::WordRead);
    EXPECT_EQ(s.deviceFaults[0].at, 8);
    EXPECT_EQ(s.deviceFaults[1].device, (DeviceKey{5, 1, 3, kNodeAddress}));
    EXPECT_EQ(s.deviceFaults[1].action, DeviceFaultAction::BusyThenReady);
}

TEST(Scenario, ManagerUnitsSitAtModuleZeroSlotSevenAddressOne)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("lift index=3 type=7\n"
                              "fault device index=3 request=byte-write action=refuse\n"
                              "fault call method=Application action=fail code=E_ACCESSDENIED\n",
                              ServerKind::Manager, ".", s, error))
        << error;
    EXPECT_EQ(s.lifts.at(0).key, (DeviceKey{3, 0, 7, 1}));
    EXPECT_EQ(s.deviceFaults.at(0).device, (DeviceKey{3, 0, 7, 1}));
    EXPECT_EQ(s.callFaults.at(0).method, Method::Connect);
}

TEST(Scenario, ImagesComeFromFilesBesideTheScenario)
{
    const platform::testing::ScopedTempDir dirTemp("scenario_images_");
    const std::filesystem::path dir = dirTemp.Path();
    std::array<char, 64> image{};
    image[0] = 0x41;
    image[17] = 0x55;
    image[63] = 0x7E;
    std::ofstream(dir / "unit.bin", std::ios::binary).write(image.data(), image.size());
    std::ofstream(dir / "short.bin", std::ios::binary).write(image.data(), 63);
    std::ofstream(dir / "run.scn") << "lift channel=1 module=0 slot=4 address=1 image=unit.bin\n";
    std::ofstream(dir / "bad.scn") << "\n\nlift channel=1 module=0 slot=4 address=1 image=short.bin\n";

    Scenario s;
    std::string error;
    ASSERT_TRUE(LoadScenarioFile(dir / "run.scn", ServerKind::Line, s, error)) << error;
    EXPECT_EQ(s.lifts.at(0).config.nvram[63], 0x7E);

    Scenario bad;
    EXPECT_FALSE(LoadScenarioFile(dir / "bad.scn", ServerKind::Line, bad, error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_NE(error.find("63 bytes"), std::string::npos) << error;
    EXPECT_FALSE(LoadScenarioFile(dir / "missing.scn", ServerKind::Line, bad, error));
    EXPECT_NE(
        error.find("Ошибка при открытии файла " + (dir / "missing.scn").string() + ": " + platform::ErrnoText(ENOENT)),
        std::string::npos)
        << error;

    // A folder or an empty name is a clear error of its line, not an exception.
    std::filesystem::create_directories(dir / "folder");
    for (const char* line : {"lift channel=1 module=0 slot=4 address=1 image=folder\n",
                             "lift channel=1 module=0 slot=4 address=1 image=\n",
                             "controller channel=1 module=0 slot=5 kind=51 memory=folder\n"}) {
        SCOPED_TRACE(line);
        std::ofstream(dir / "folder.scn") << "\n" << line;
        Scenario none;
        EXPECT_FALSE(LoadScenarioFile(dir / "folder.scn", ServerKind::Line, none, error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(Scenario, BadLinesAreNamedAndAddNothing)
{
    struct Row {
        const char* name;
        ServerKind kind;
        const char* text;
        const char* reasonPart;
    } rows[] = {
        {"unknown line", ServerKind::Line, "unit channel=1",
         "is not lift, controller, station, monitor-unit, push or fault"},
        {"unknown fault", ServerKind::Line, "fault wire method=SendPack", "neither call nor device"},
        {"misspelt key", ServerKind::Line, "lift chanel=1 module=0 slot=1 address=1", "unknown key \"chanel\""},
        {"missing address", ServerKind::Line, "lift channel=1 module=0 slot=1", "address is missing"},
        {"module out of range", ServerKind::Line, "lift channel=1 module=256 slot=1 address=1", "module=256"},
        {"slot not a number", ServerKind::Line, "lift channel=1 module=0 slot=x address=1", "slot=x"},
        {"type not a sextet", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 type=64", "type=64"},
        {"key twice", ServerKind::Line, "lift channel=1 channel=2", "given twice"},
        {"value missing", ServerKind::Line, "lift channel", "has no value"},
        {"open quote", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 image-hex=\"00", "closing quote"},
        {"image too short", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 image-hex=\"00 01\"",
         "2 bytes"},
        {"odd hex", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 image-hex=\"0\"", "odd number"},
        {"both image forms", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 image=a image-hex=00",
         "exclude each other"},
        {"index on the line server", ServerKind::Line, "lift index=1", "index names a unit"},
        {"bad yes/no", ServerKind::Line, "lift channel=1 module=0 slot=1 address=1 iap=maybe", "not yes or no"},
        {"bad version", ServerKind::Line, "controller channel=1 module=0 slot=1 version=2.x", "major.minor"},
        {"no method", ServerKind::Line, "fault call action=fail", "method is missing"},
        {"direct send on the manager", ServerKind::Manager, "fault call method=SendPackDirect action=fail",
         "not a method of the manager"},
        {"unknown action", ServerKind::Line, "fault call method=SendPack action=explode", "action=explode"},
        {"unknown code", ServerKind::Line, "fault call method=SendPack action=fail code=E_SOMETHING", "code="},
        {"bad count", ServerKind::Line, "fault call method=SendPack action=fail count=-3", "count=-3"},
        {"bad request", ServerKind::Line, "fault device channel=1 module=0 slot=1 request=reboot action=refuse",
         "request=reboot"},
        {"device fault without action", ServerKind::Line, "fault device channel=1 module=0 slot=1",
         "action is missing"},
        {"push without frame", ServerKind::Line, "push channel=1 period-ms=1000", "frame-hex is missing"},
        {"push of no bytes", ServerKind::Line, "push channel=1 frame-hex=\"\" period-ms=1000", "1..1024 bytes"},
        {"push without period", ServerKind::Line, "push channel=1 frame-hex=3F", "period-ms is missing"},
        {"push of period zero", ServerKind::Line, "push channel=1 frame-hex=3F period-ms=0", "period-ms=0"},
        {"push with a module", ServerKind::Line, "push channel=1 module=1 frame-hex=3F period-ms=5",
         "unknown key \"module\""},
        {"push by index on the line", ServerKind::Line, "push index=1 frame-hex=3F period-ms=5", "index names a unit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario s;
        s.lifts.push_back({});
        std::string error;
        const std::string text = std::string("lift channel=9 module=0 slot=1 address=1\n") + row.text;
        EXPECT_FALSE(
            ParseScenario(text, row.kind == ServerKind::Line ? ServerKind::Line : ServerKind::Manager, ".", s, error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_NE(error.find(row.reasonPart), std::string::npos) << error;
        EXPECT_EQ(s.lifts.size(), 1u); // the good first line is not kept either
    }
}

TEST(Scenario, PushLinesKeepTheirFrameAsWritten)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("push channel=7 frame-hex=\"3F 02 FF FF\" period-ms=1000 offset-ms=250", ServerKind::Line,
                              ".", s, error))
        << error;
    ASSERT_TRUE(ParseScenario("push index=3 frame-hex=70 period-ms=60000", ServerKind::Manager, ".", s, error))
        << error;
    ASSERT_EQ(s.pushes.size(), 2u);
    EXPECT_EQ(s.pushes[0].channel, 7);
    EXPECT_EQ(s.pushes[0].frame, (std::vector<std::uint8_t>{0x3F, 0x02, 0xFF, 0xFF}));
    EXPECT_EQ(s.pushes[0].period, std::chrono::milliseconds(1000));
    EXPECT_EQ(s.pushes[0].offset, std::chrono::milliseconds(250));
    EXPECT_EQ(s.pushes[1].channel, 3);
    EXPECT_EQ(s.pushes[1].offset, platform::Duration::zero());
}

TEST(Scenario, ControllerMemoryHoldsAtMost2048Bytes)
{
    std::string hex;
    for (int i = 0; i < 2049; ++i)
        hex += "AB";
    Scenario s;
    std::string error;
    EXPECT_FALSE(
        ParseScenario("controller channel=1 module=0 slot=1 memory-hex=" + hex, ServerKind::Line, ".", s, error));
    EXPECT_NE(error.find("2049 bytes"), std::string::npos) << error;
    hex.resize(hex.size() - 2);
    EXPECT_TRUE(
        ParseScenario("controller channel=1 module=0 slot=1 memory-hex=" + hex, ServerKind::Line, ".", s, error))
        << error;
    EXPECT_EQ(s.controllers.at(0).config.memory.back(), 0xAB);
}

TEST(Scenario, ResultCodesByNameOrNumber)
{
    struct Row {
        const char* text;
        bool ok;
        HRESULT code;
    } rows[] = {
        {"E_FAIL", true, E_FAIL},
        {"LINK_E_TIMEOUT", true, LINK_E_TIMEOUT},
        {"0x800706BE", true, static_cast<HRESULT>(0x800706BEu)},
        {"-2147467259", true, E_FAIL},
        {"1", true, S_FALSE},
        {"0x1FFFFFFFF", false, 0},
        {"e_fail", false, 0},
        {"", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        HRESULT hr = 12345;
        EXPECT_EQ(ParseHresult(row.text, hr), row.ok);
        if (row.ok) {
            EXPECT_EQ(hr, row.code);
        }
    }
}

} // namespace

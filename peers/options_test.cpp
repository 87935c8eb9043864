// The switches of the peers' programs, one row per case. A row that ends the run is run: the
// one form of the message on stderr, the usage after it, nothing on stdout, exit status 2.
// The stand-in and dispatch programs' rows are also parsed in-process and what they set is
// checked; the simulated node's rows only run (its library's SimBus and the stand-in's share a
// name, so the two cannot be linked into one test), and a row it takes shows the node it
// describes on stderr.

#include "peers/dispatch_program.h"
#include "peers/options.h"
#include "peers/stand_in_program.h"
#include "peers/testsupport/e2e_support.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using e2e::Lines;

TEST(OptionNumbers, WholeNumbersInTheirRangeOnly)
{
    struct Row {
        const char* name;
        std::string text;
        std::optional<long long> value;
    };
    const Row rows[] = {
        {"decimal", "120", 120},
        {"low edge", "0", 0},
        {"high edge", "65535", 65535},
        {"above", "65536", std::nullopt},
        {"hexadecimal", "0x1F", 31},
        {"leading zero is decimal", "010", 10},
        {"trailing junk", "12x", std::nullopt},
        {"blank before", " 12", std::nullopt},
        {"blank after", "12 ", std::nullopt},
        {"sign", "+12", std::nullopt},
        {"minus", "-1", std::nullopt},
        {"hexadecimal minus", "0x-1", std::nullopt},
        {"bare prefix", "0x", std::nullopt},
        {"empty", "", std::nullopt},
        {"overflow", "99999999999999999999", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(peers::OptionNumber(row.text, 0, 65535), row.value);
    }
    EXPECT_EQ(peers::OptionNumbers("1:0x10:3", 3, 0, 100), (std::vector<long long>{1, 16, 3}));
    EXPECT_FALSE(peers::OptionNumbers("1:2", 3, 0, 100));
    EXPECT_FALSE(peers::OptionNumbers("1:2:3:4", 3, 0, 100));
    EXPECT_FALSE(peers::OptionNumbers("1::3", 3, 0, 100));
    EXPECT_FALSE(peers::OptionNumbers("1:2:101", 3, 0, 100));
}

TEST(OptionTable, AppliesInOrderAndNamesTheFirstWrongSwitch)
{
    std::vector<std::string> applied;
    const peers::Option table[] = {
        {"--flag", false,
         [&](const std::string& v) {
             applied.push_back("flag" + v);
             return std::string();
         }},
        {"--n", true,
         [&](const std::string& v) {
             if (!peers::OptionNumber(v, 0, 9))
                 return std::string("takes 0..9");
             applied.push_back("n" + v);
             return std::string();
         }},
    };
    const std::vector<std::string> good = {"--n", "1", "--flag", "--n", "2"};
    EXPECT_EQ(peers::ParseOptions(good, table), "");
    EXPECT_EQ(applied, (std::vector<std::string>{"n1", "flag", "n2"}));
    // A value that looks like a switch is still the value.
    const std::vector<std::string> swallowed = {"--n", "--flag"};
    EXPECT_EQ(peers::ParseOptions(swallowed, table), "--n --flag: takes 0..9");
    const std::vector<std::string> stops = {"--n", "12", "--bogus"};
    EXPECT_EQ(peers::ParseOptions(stops, table), "--n 12: takes 0..9");
}

enum class Program { Comm, Mngpro, Dispatch, SimNode };

struct Parsed {
    peers::StandInSwitches standIn;
    peers::DispatchSwitches dispatch;
};

struct Row {
    const char* name;
    Program program;
    Lines args;
    // The parse's message; empty: the switches are taken. One that ends in ": " is the start
    // of a message whose rest is the system's text.
    std::string error;
    std::function<void(const Parsed&)> check = {};
    // Taken by the parse, but the run ends with this message (the same way as `error`).
    std::string runError = {};
    bool helps = false; // the run prints the usage and ends with 0
    // The simulated node's description of itself on stderr when the row is taken.
    std::string node = {};
};

// The stand-in and dispatch programs' parse of the row in-process.
std::string Parse(const Row& row, Parsed& parsed)
{
    switch (row.program) {
    case Program::Comm:
        return peers::ParseStandInSwitches(row.args, server_link::ServerKind::Line, parsed.standIn);
    case Program::Mngpro:
        return peers::ParseStandInSwitches(row.args, server_link::ServerKind::Manager, parsed.standIn);
    case Program::Dispatch:
        return peers::ParseDispatchSwitches(row.args, parsed.dispatch);
    case Program::SimNode:
        break;
    }
    ADD_FAILURE() << "the simulated node is not parsed in-process here";
    return {};
}

const char* PathOf(Program program)
{
    switch (program) {
    case Program::Comm:
        return STAND_IN_COMM_PROGRAM;
    case Program::Mngpro:
        return STAND_IN_MNGPRO_PROGRAM;
    case Program::Dispatch:
        return STAND_IN_DISPATCH_PROGRAM;
    case Program::SimNode:
        return KVINTOR_SIM_PTY_PROGRAM;
    }
    return "";
}

void ExpectMessage(const std::string& actual, const std::string& expected)
{
    if (expected.size() >= 2 && expected.ends_with(": "))
        EXPECT_EQ(actual.substr(0, expected.size()), expected) << actual;
    else
        EXPECT_EQ(actual, expected);
}

// The simulated node taking the row's switches: its terminal on stdout, its description on
// stderr; it ends with 0 on SIGTERM.
void ExpectNode(const Row& row, const fs::path& dir)
{
    Lines argv{KVINTOR_SIM_PTY_PROGRAM};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const fs::path log = dir / "node.err";
    fs::remove(log);
    e2e::Process child;
    ASSERT_TRUE(child.StartLogged(argv, {}, log, true));
    EXPECT_EQ(child.ReadLine().rfind("/dev/pts/", 0), 0u);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), std::optional<int>(0));
    const std::string description = e2e::ReadText(log);
    EXPECT_NE(description.find(row.node), std::string::npos) << description;
}

// The program run with the row's switches ends at once as the row says.
void ExpectRun(const Row& row, const fs::path& dir)
{
    const std::string program = PathOf(row.program);
    Lines argv{program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    e2e::Process child;
    ASSERT_TRUE(child.Start(argv, {}, dir / "run.out"));
    const auto exit = child.Wait();
    const Lines err = e2e::ReadLinesOf(dir / "run.out.err");
    EXPECT_EQ(e2e::ReadText(dir / "run.out"), "");
    if (row.helps) {
        EXPECT_EQ(exit, std::optional<int>(0));
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err[0].rfind("usage: " + program + " ", 0), 0u) << err[0];
        return;
    }
    EXPECT_EQ(exit, std::optional<int>(peers::kExitBadSwitch));
    ASSERT_GE(err.size(), 2u);
    ExpectMessage(err[0], program + ": " + (row.error.empty() ? row.runError : row.error));
    EXPECT_EQ(err[1].rfind("usage: " + program + " ", 0), 0u) << err[1];
}

Lines Cat(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

fs::path WriteFile(const fs::path& path, std::size_t size, std::uint8_t fill)
{
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(fill + i));
    return path;
}

TEST(ProgramSwitches, EachProgramTakesItsSwitchesAndRefusesBadOnesInOneForm)
{
    const fs::path dir = platform::testing::UniqueTempDir("peers_switches_");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string nvram = WriteFile(dir / "unit.bin", 64, 9).string();
    const std::string memory = WriteFile(dir / "node.bin", 2048, 3).string();
    const std::string shortImage = WriteFile(dir / "short.bin", 100, 0).string();
    const std::string bigImage = WriteFile(dir / "big.bin", 3000, 0).string();
    const std::string speech = WriteFile(dir / "speech.raw", 8, 1).string();
    const std::string oneByte = WriteFile(dir / "one.raw", 1, 1).string();
    const std::string text = (dir / "root.xml").string();
    std::ofstream(text) << "дерево";
    std::ofstream(dir / "run.scn") << "lift channel=5 module=1 slot=2 address=3 type=12\n";
    std::ofstream(dir / "bad.scn") << "lift chanel=5\n";
    const std::string keyBase = (dir / "key_base").string();
    std::ofstream(keyBase) << "000102030405060708090a0b0c0d0e0f\n";
    ASSERT_EQ(::chmod(keyBase.c_str(), 0600), 0);
    const std::string openKeyBase = (dir / "open_key_base").string();
    std::ofstream(openKeyBase) << "000102030405060708090a0b0c0d0e0f\n";
    ASSERT_EQ(::chmod(openKeyBase.c_str(), 0644), 0);
    const Lines login = {"--key-base", keyBase, "--account", "user:pass"};
    const std::string slotText = "takes STATION:KIND, station 0..7 or 10..14, kind 0..63";
    using P = Program;

    const Row rows[] = {
        // --- stand_in_comm, stand_in_mngpro ---
        {"comm: defaults",
         P::Comm,
         {},
         "",
         [](const Parsed& p) {
             EXPECT_EQ(p.standIn.options.port, 0);
             EXPECT_EQ(p.standIn.options.bindAddress, "127.0.0.1");
             EXPECT_EQ(p.standIn.options.kind, server_link::ServerKind::Line);
             EXPECT_TRUE(p.standIn.scenario.lifts.empty());
             EXPECT_FALSE(p.standIn.help);
         }},
        {"comm: every switch",
         P::Comm,
         {"--port", "40123", "--bind", "127.0.0.2", "--scenario", (dir / "run.scn").string(), "--set",
          "lift channel=1 module=5 slot=7 address=3", "--record", "r.txt", "--live", "l.txt"},
         "",
         [](const Parsed& p) {
             EXPECT_EQ(p.standIn.options.port, 40123);
             EXPECT_EQ(p.standIn.options.bindAddress, "127.0.0.2");
             ASSERT_EQ(p.standIn.scenario.lifts.size(), 2u);
             EXPECT_EQ(p.standIn.scenario.lifts[0].key.channel, 5);
             EXPECT_EQ(p.standIn.scenario.lifts[1].key.channel, 1);
             EXPECT_EQ(p.standIn.recordPath, "r.txt");
             EXPECT_EQ(p.standIn.livePath, "l.txt");
         }},
        {"comm: hexadecimal port",
         P::Comm,
         {"--port", "0x1F90"},
         "",
         [](const Parsed& p) { EXPECT_EQ(p.standIn.options.port, 8080); }},
        {"comm: help", P::Comm, {"--help"}, "", [](const Parsed& p) { EXPECT_TRUE(p.standIn.help); }, "", true},
        {"comm: -h", P::Comm, {"-h"}, "", [](const Parsed& p) { EXPECT_TRUE(p.standIn.help); }, "", true},
        {"comm: port too large", P::Comm, {"--port", "70000"}, "--port 70000: takes a port number 0..65535"},
        {"comm: port with junk", P::Comm, {"--port", "80x"}, "--port 80x: takes a port number 0..65535"},
        {"comm: bad scenario line", P::Comm, {"--set", "lift chanel=1"}, "--set lift chanel=1: line 1: "},
        {"comm: bad scenario file",
         P::Comm,
         {"--scenario", (dir / "bad.scn").string()},
         "--scenario " + (dir / "bad.scn").string() + ": line 1: "},
        {"comm: missing scenario file",
         P::Comm,
         {"--scenario", (dir / "none.scn").string()},
         "--scenario " + (dir / "none.scn").string() + ": "},
        {"comm: unknown switch", P::Comm, {"--bogus", "1"}, "--bogus: unknown switch"},
        {"comm: missing value", P::Comm, {"--record"}, "--record: needs a value"},
        {"comm: live in no folder",
         P::Comm,
         {"--live", "/nonexistent/live.txt"},
         "",
         {},
         "--live /nonexistent/live.txt: cannot be written: "},
        {"comm: live on a folder",
         P::Comm,
         {"--live", dir.string()},
         "",
         {},
         "--live " + dir.string() + ": cannot be written: "},
        {"comm: live on a named pipe",
         P::Comm,
         {"--live", fifo.string()},
         "",
         {},
         "--live " + fifo.string() + ": cannot be written: "},
        {"mngpro: manager kind",
         P::Mngpro,
         {"--set", "lift index=4 type=9"},
         "",
         [](const Parsed& p) {
             EXPECT_EQ(p.standIn.options.kind, server_link::ServerKind::Manager);
             EXPECT_EQ(p.standIn.scenario.lifts.size(), 1u);
         }},
        {"mngpro: unknown switch", P::Mngpro, {"--scenarios", "x"}, "--scenarios: unknown switch"},
        {"mngpro: missing value", P::Mngpro, {"--port"}, "--port: needs a value"},
        {"mngpro: bad number", P::Mngpro, {"--port", "-1"}, "--port -1: takes a port number 0..65535"},

        // --- stand_in_dispatch ---
        {"dispatch: defaults", P::Dispatch, login, "",
         [](const Parsed& p) {
             const peers::DispatchConfig& c = p.dispatch.config;
             EXPECT_EQ(c.port, 0);
             EXPECT_EQ(c.bindIp, 0x7F000001u);
             ASSERT_EQ(c.accounts.size(), 1u);
             EXPECT_EQ(c.accounts[0].user, "user");
             EXPECT_EQ(c.accounts[0].password, "pass");
             EXPECT_EQ(c.base[15], 0x0F);
             EXPECT_TRUE(c.undeclaredShortAnswer);
             EXPECT_TRUE(c.answerParamConfig);
             EXPECT_EQ(c.pieceUnits, 118);
             EXPECT_EQ(c.voiceCode, 1);
             EXPECT_FALSE(c.voice.enabled);
             EXPECT_EQ(c.seed, 1u);
             EXPECT_FALSE(c.record) << "a datagram is kept only for a record";
             EXPECT_FALSE(c.keepCommands);
         }},
        {"dispatch: the flags", P::Dispatch,
         Cat(login,
             {"--pieces-reversed", "--duplicate-pieces", "--bad-pieces", "--withhold-acks", "--voice-grant-twice",
              "--no-param-config"}),
         "",
         [](const Parsed& p) {
             const peers::DispatchConfig& c = p.dispatch.config;
             EXPECT_TRUE(c.piecesReversed);
             EXPECT_TRUE(c.duplicatePieces);
             EXPECT_TRUE(c.extraBadPieces);
             EXPECT_TRUE(c.withholdAcks);
             EXPECT_TRUE(c.voiceGrantTwice);
             EXPECT_FALSE(c.answerParamConfig);
         }},
        {"dispatch: the tree and its pieces", P::Dispatch,
         Cat(login, {"--port",         "4000",        "--bind",       "127.0.0.3", "--account",     "op:12",
                     "--subnet",       "5:0:8",       "--slot",       "5:3:2",     "--undeclared",  "silent",
                     "--param-config", "3:4660:0x10", "--text",       "0:" + text, "--piece-units", "40",
                     "--drop-piece",   "2",           "--drop-piece", "5",         "--record",      "r.txt"}),
         "",
         [](const Parsed& p) {
             const peers::DispatchConfig& c = p.dispatch.config;
             EXPECT_EQ(c.port, 4000);
             EXPECT_EQ(c.bindIp, 0x7F000003u);
             EXPECT_EQ(c.accounts.size(), 2u);
             EXPECT_EQ(c.subnets.at(5), std::make_pair(0, 8));
             EXPECT_EQ(c.declaredSlots.count({5, 3, 2}), 1u);
             EXPECT_FALSE(c.undeclaredShortAnswer);
             EXPECT_EQ(c.deviceTotal, 3);
             EXPECT_EQ(c.configCrc, 4660u);
             EXPECT_EQ(c.configCfg, 16u);
             EXPECT_EQ(c.texts.at(0), u"дерево");
             EXPECT_EQ(c.pieceUnits, 40);
             EXPECT_EQ(c.dropPiecesOnce, (std::set<int>{2, 5}));
             EXPECT_EQ(p.dispatch.recordPath, "r.txt");
             EXPECT_TRUE(c.record);
         }},
        {"dispatch: devices and their states", P::Dispatch,
         Cat(login,
             {"--device", "5:3:2:7:unit", "--device", "5:3:2:8:station", "--device", "5:3:2:9:plain", "--device",
              "5:3:2:10:silent", "--device", "5:3:2:11:refusing", "--state", "5:3:2:7:10,0,34", "--state", "5:3:2:8:-",
              "--main-state", "5:3:2:7:4:9:17", "--voice-code", "15"}),
         "",
         [](const Parsed& p) {
             const auto& d = p.dispatch.config.devices;
             ASSERT_EQ(d.size(), 5u);
             EXPECT_EQ(d[0].kind, peers::DispatchDevice::Kind::LiftUnit);
             EXPECT_EQ(d[1].kind, peers::DispatchDevice::Kind::Station);
             EXPECT_EQ(d[2].kind, peers::DispatchDevice::Kind::PlainUnit);
             EXPECT_EQ(d[3].kind, peers::DispatchDevice::Kind::Silent);
             EXPECT_EQ(d[4].kind, peers::DispatchDevice::Kind::Refusing);
             EXPECT_EQ(d[0].address, 7);
             EXPECT_TRUE(d[0].answersState);
             EXPECT_EQ(d[0].stateFlags, (std::vector<int>{10, 0, 34}));
             EXPECT_TRUE(d[1].answersState);
             EXPECT_TRUE(d[1].stateFlags.empty());
             EXPECT_FALSE(d[2].answersState);
             EXPECT_TRUE(d[0].answersMainState);
             EXPECT_EQ(d[0].floor, 4);
             EXPECT_EQ(d[0].floors, 9);
             EXPECT_EQ(d[0].mainStateByte, 17);
             EXPECT_EQ(p.dispatch.config.voiceCode, 15);
         }},
        {"dispatch: faults", P::Dispatch,
         Cat(login,
             {"--loss", "10", "--loss-in", "20", "--duplicate", "30", "--reorder", "40", "--delay", "50",
              "--answer-delay", "60", "--seed", "4294967295"}),
         "",
         [](const Parsed& p) {
             const peers::DispatchConfig& c = p.dispatch.config;
             EXPECT_EQ(c.toHandheld.lossPercent, 10);
             EXPECT_EQ(c.fromHandheld.lossPercent, 20);
             EXPECT_EQ(c.toHandheld.duplicatePercent, 30);
             EXPECT_EQ(c.fromHandheld.duplicatePercent, 30);
             EXPECT_EQ(c.toHandheld.reorderPercent, 40);
             EXPECT_EQ(c.fromHandheld.reorderPercent, 40);
             EXPECT_EQ(c.toHandheld.delayMs, 50);
             EXPECT_EQ(c.answerDelayMs, 60);
             EXPECT_EQ(c.seed, 4294967295u);
         }},
        {"dispatch: loss out", P::Dispatch, Cat(login, {"--loss-out", "100"}), "",
         [](const Parsed& p) {
             EXPECT_EQ(p.dispatch.config.toHandheld.lossPercent, 100);
             EXPECT_EQ(p.dispatch.config.fromHandheld.lossPercent, 0);
         }},
        {"dispatch: the voice port", P::Dispatch,
         Cat(login, {"--voice-port",         "0",       "--voice-source",   "tone:500:7000", "--voice-period", "20",
                     "--voice-switch-after", "2",       "--voice-oversize", "3:120",         "--voice-mode",   "0x60",
                     "--voice-end-after",    "3600000", "--voice-answer",   "refuse",        "--voice-record", "v.txt",
                     "--voice-audio",        "v.raw"}),
         "",
         [](const Parsed& p) {
             const peers::DispatchConfig& c = p.dispatch.config;
             EXPECT_TRUE(c.voice.enabled);
             EXPECT_EQ(c.voice.port, 0);
             EXPECT_EQ(c.voice.source, peers::VoicePeerConfig::Source::Tone);
             EXPECT_EQ(c.voice.toneHz, 500);
             EXPECT_EQ(c.voice.toneAmplitude, 7000);
             EXPECT_EQ(c.voice.periodMs, 20);
             EXPECT_EQ(c.voice.switchAfter, 2);
             EXPECT_EQ(c.voice.oversizeAfter, 3);
             EXPECT_EQ(c.voice.oversizeBytes, 120);
             EXPECT_EQ(c.voice.mode, 0x60);
             EXPECT_EQ(c.voiceEndAfterMs, 3600000);
             EXPECT_EQ(c.voiceCode, 3);
             EXPECT_EQ(p.dispatch.voiceRecordPath, "v.txt");
             EXPECT_EQ(p.dispatch.voiceAudioPath, "v.raw");
         }},
        {"dispatch: a plain tone", P::Dispatch, Cat(login, {"--voice-source", "tone", "--voice-answer", "silent"}), "",
         [](const Parsed& p) {
             EXPECT_EQ(p.dispatch.config.voice.toneHz, 440);
             EXPECT_EQ(p.dispatch.config.voice.toneAmplitude, 8000);
             EXPECT_TRUE(p.dispatch.config.voiceSilent);
         }},
        {"dispatch: speech", P::Dispatch, Cat(login, {"--voice-source", "speech:" + speech}), "",
         [](const Parsed& p) {
             EXPECT_EQ(p.dispatch.config.voice.source, peers::VoicePeerConfig::Source::Speech);
             EXPECT_EQ(p.dispatch.config.voice.speech, (std::vector<std::int16_t>{0x0201, 0x0403, 0x0605, 0x0807}));
         }},
        {"dispatch: crafted", P::Dispatch, Cat(login, {"--voice-source", "crafted"}), "",
         [](const Parsed& p) { EXPECT_EQ(p.dispatch.config.voice.source, peers::VoicePeerConfig::Source::Crafted); }},
        {"dispatch: silence", P::Dispatch, Cat(login, {"--voice-source", "silence"}), "",
         [](const Parsed& p) { EXPECT_EQ(p.dispatch.config.voice.source, peers::VoicePeerConfig::Source::Silence); }},
        {"dispatch: help", P::Dispatch, {"-h"}, "", [](const Parsed& p) { EXPECT_TRUE(p.dispatch.help); }, "", true},
        {"dispatch: no key base",
         P::Dispatch,
         {"--account", "user:pass"},
         "--key-base: required: FILE of 32 hex digits, mode 0600"},
        {"dispatch: no account",
         P::Dispatch,
         {"--key-base", keyBase},
         "--account: required at least once: USER:PASSWORD"},
        {"dispatch: a key base others can read",
         P::Dispatch,
         {"--key-base", openKeyBase, "--account", "user:pass"},
         "--key-base " + openKeyBase + ": "},
        {"dispatch: unknown switch", P::Dispatch, Cat(login, {"--voice-prot", "0"}), "--voice-prot: unknown switch"},
        {"dispatch: missing value", P::Dispatch, Cat(login, {"--device"}), "--device: needs a value"},
        {"dispatch: bad number", P::Dispatch, Cat(login, {"--piece-units", "119"}), "--piece-units 119: takes 1..118"},
        {"dispatch: number with junk", P::Dispatch, Cat(login, {"--seed", "12 "}),
         "--seed 12 : takes a number 0..4294967295"},
        {"dispatch: seed too large", P::Dispatch, Cat(login, {"--seed", "4294967296"}),
         "--seed 4294967296: takes a number 0..4294967295"},
        {"dispatch: port", P::Dispatch, Cat(login, {"--port", "65536"}), "--port 65536: takes a port number 0..65535"},
        {"dispatch: bind", P::Dispatch, Cat(login, {"--bind", "localhost"}), "--bind localhost: takes an IPv4 address"},
        {"dispatch: account", P::Dispatch, Cat(login, {"--account", "nobody"}),
         "--account nobody: takes USER:PASSWORD"},
        {"dispatch: subnet's slot", P::Dispatch, Cat(login, {"--subnet", "5:0:16"}),
         "--subnet 5:0:16: takes SUBNET:NODE:SLOT (0..65535, 0..255, 0..15)"},
        {"dispatch: slot of two numbers", P::Dispatch, Cat(login, {"--slot", "5:3"}),
         "--slot 5:3: takes SUBNET:NODE:SLOT (0..65535, 0..255, 0..15)"},
        {"dispatch: undeclared", P::Dispatch, Cat(login, {"--undeclared", "loud"}),
         "--undeclared loud: takes short or silent"},
        {"dispatch: param config", P::Dispatch, Cat(login, {"--param-config", "65536:1:1"}),
         "--param-config 65536:1:1: takes TOTAL:CRC:CFG (TOTAL 0..65535)"},
        {"dispatch: text without number", P::Dispatch, Cat(login, {"--text", text}),
         "--text " + text + ": takes NUMBER:FILE (0..65535)"},
        {"dispatch: text not there", P::Dispatch, Cat(login, {"--text", "1:" + (dir / "none.xml").string()}),
         "--text 1:" + (dir / "none.xml").string() + ": " + (dir / "none.xml").string() + " cannot be read: "},
        {"dispatch: text on a named pipe", P::Dispatch, Cat(login, {"--text", "1:" + fifo.string()}),
         "--text 1:" + fifo.string() + ": " + fifo.string() + " cannot be read: "},
        {"dispatch: drop piece", P::Dispatch, Cat(login, {"--drop-piece", "0"}),
         "--drop-piece 0: takes a piece index 1..65535"},
        {"dispatch: device kind", P::Dispatch, Cat(login, {"--device", "5:3:2:7:lift"}),
         "--device 5:3:2:7:lift: the kind is unit, station, plain, silent or refusing"},
        {"dispatch: device without kind", P::Dispatch, Cat(login, {"--device", "5:3:2:7"}),
         "--device 5:3:2:7: takes SUBNET:NODE:SLOT:ADDRESS:KIND"},
        {"dispatch: state before its device", P::Dispatch, Cat(login, {"--state", "5:3:2:7:10"}),
         "--state 5:3:2:7:10: names no --device given before it"},
        {"dispatch: state flag", P::Dispatch, Cat(login, {"--device", "5:3:2:7:unit", "--state", "5:3:2:7:35"}),
         "--state 5:3:2:7:35: the flags are 0..34, or - for none"},
        {"dispatch: main state before its device", P::Dispatch, Cat(login, {"--main-state", "5:3:2:7:4:9:17"}),
         "--main-state 5:3:2:7:4:9:17: names no --device given before it"},
        {"dispatch: main state floor", P::Dispatch,
         Cat(login, {"--device", "5:3:2:7:unit", "--main-state", "5:3:2:7:0:9:17"}),
         "--main-state 5:3:2:7:0:9:17: takes SUBNET:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE (floors 1..31, state 0..63)"},
        {"dispatch: voice port", P::Dispatch, Cat(login, {"--voice-port", "x"}),
         "--voice-port x: takes a port number 0..65535"},
        {"dispatch: voice answer", P::Dispatch, Cat(login, {"--voice-answer", "yes"}),
         "--voice-answer yes: takes grant, refuse or silent"},
        {"dispatch: tone frequency", P::Dispatch, Cat(login, {"--voice-source", "tone:4000"}),
         "--voice-source tone:4000: takes tone:HZ of 1..3999 Hz"},
        {"dispatch: tone amplitude", P::Dispatch, Cat(login, {"--voice-source", "tone:500:40000"}),
         "--voice-source tone:500:40000: takes tone:HZ:AMPLITUDE of 0..32767"},
        {"dispatch: voice source", P::Dispatch, Cat(login, {"--voice-source", "noise"}),
         "--voice-source noise: takes tone[:HZ[:AMPLITUDE]], speech:FILE, crafted or silence"},
        {"dispatch: speech of one byte", P::Dispatch, Cat(login, {"--voice-source", "speech:" + oneByte}),
         "--voice-source speech:" + oneByte + ": " + oneByte + " holds no samples"},
        {"dispatch: speech on a named pipe", P::Dispatch, Cat(login, {"--voice-source", "speech:" + fifo.string()}),
         "--voice-source speech:" + fifo.string() + ": " + fifo.string() + " cannot be read: "},
        {"dispatch: voice period", P::Dispatch, Cat(login, {"--voice-period", "0"}),
         "--voice-period 0: takes milliseconds 1..60000"},
        {"dispatch: voice mode", P::Dispatch, Cat(login, {"--voice-mode", "256"}), "--voice-mode 256: takes 0..255"},
        {"dispatch: voice switch", P::Dispatch, Cat(login, {"--voice-switch-after", "1000001"}),
         "--voice-switch-after 1000001: takes a datagram count 0..1000000"},
        {"dispatch: voice oversize", P::Dispatch, Cat(login, {"--voice-oversize", "3:65001"}),
         "--voice-oversize 3:65001: takes AFTER:BYTES (0..1000000, 0..65000)"},
        {"dispatch: voice end", P::Dispatch, Cat(login, {"--voice-end-after", "3600001"}),
         "--voice-end-after 3600001: takes milliseconds 0..3600000"},
        {"dispatch: voice code", P::Dispatch, Cat(login, {"--voice-code", "16"}), "--voice-code 16: takes 0..15"},
        {"dispatch: loss", P::Dispatch, Cat(login, {"--loss", "101"}), "--loss 101: takes a percentage 0..100"},
        {"dispatch: reorder", P::Dispatch, Cat(login, {"--reorder", "-5"}), "--reorder -5: takes a percentage 0..100"},
        {"dispatch: delay", P::Dispatch, Cat(login, {"--delay", "60001"}),
         "--delay 60001: takes milliseconds 0..60000"},
        {"dispatch: answer delay", P::Dispatch, Cat(login, {"--answer-delay", "1.5"}),
         "--answer-delay 1.5: takes milliseconds 0..60000"},

        // --- kvintor_sim_pty ---
        {"node: the demo node at its speed and module",
         P::SimNode,
         {"--baud", "19200", "--module", "7"},
         "",
         {},
         "",
         false,
         "node module 7 at 19200 baud on /dev/pts/"},
        {"node: defaults", P::SimNode, {}, "", {}, "", false, "node module 12 at 9600 baud on /dev/pts/"},
        {"node: the demo node's stations", P::SimNode, {}, "", {}, "", false, ", stations 0:3+units 2:39 4:37 6:38\n"},
        {"node: slots, units, firmware and memory images",
         P::SimNode,
         {"--slot", "1:3", "--unit", "4:6", "--iap", "--memory", nvram, "--unit", "20", "--slot", "5:39", "--memory",
          memory, "--iap", "--baud", "38400", "--module", "0x10"},
         "",
         {},
         "",
         false,
         "node module 16 at 38400 baud"},
        {"node: slots in their order",
         P::SimNode,
         {"--slot", "12:37", "--slot", "1:3", "--unit", "4:6"},
         "",
         {},
         "",
         false,
         ", stations 12:37 1:3+units\n"},
        {"node: speed", P::SimNode, {"--baud", "1200"}, "--baud 1200: takes 9600, 19200 or 38400"},
        {"node: module", P::SimNode, {"--module", "x"}, "--module x: takes 0..254"},
        {"node: module too large", P::SimNode, {"--module", "255"}, "--module 255: takes 0..254"},
        {"node: module with junk", P::SimNode, {"--module", "7a"}, "--module 7a: takes 0..254"},
        {"node: Kvintor's station", P::SimNode, {"--slot", "8:39"}, "--slot 8:39: " + slotText},
        {"node: all stations", P::SimNode, {"--slot", "15:39"}, "--slot 15:39: " + slotText},
        {"node: no slot of a node module", P::SimNode, {"--slot", "9:39"}, "--slot 9:39: " + slotText},
        {"node: kind", P::SimNode, {"--slot", "2:64"}, "--slot 2:64: " + slotText},
        {"node: slot without kind", P::SimNode, {"--slot", "2"}, "--slot 2: " + slotText},
        {"node: unit twice",
         P::SimNode,
         {"--slot", "0:3", "--unit", "1", "--unit", "1:4"},
         "--unit 1:4: address 1 given twice on slot 0"},
        {"node: speed twice", P::SimNode, {"--baud", "19200", "--baud", "9600"}, "--baud 9600: given twice"},
        {"node: module twice", P::SimNode, {"--module", "3", "--module", "4"}, "--module 4: given twice"},
        {"node: iap twice", P::SimNode, {"--slot", "2:39", "--iap", "--iap"}, "--iap: given twice"},
        {"node: memory twice",
         P::SimNode,
         {"--slot", "0:3", "--unit", "1", "--memory", shortImage, "--memory", shortImage},
         "--memory " + shortImage + ": given twice"},
        {"node: memory without a name", P::SimNode, {"--slot", "0:3", "--memory", ""}, "--memory: needs a file name"},
        {"node: slot twice", P::SimNode, {"--slot", "2:39", "--slot", "2:37"}, "--slot 2:37: station 2 given twice"},
        {"node: unit without a controller",
         P::SimNode,
         {"--slot", "2:39", "--unit", "3"},
         "--unit 3: needs a --slot of a local-bus controller (kinds 0, 1, 3..6) before it"},
        {"node: unit address",
         P::SimNode,
         {"--slot", "0:3", "--unit", "32"},
         "--unit 32: takes ADDRESS[:TYPE], address 1..31, type 0..63"},
        {"node: unit type",
         P::SimNode,
         {"--slot", "0:3", "--unit", "3:64"},
         "--unit 3:64: takes ADDRESS[:TYPE], address 1..31, type 0..63"},
        {"node: iap first", P::SimNode, {"--iap"}, "--iap: needs a --slot before it"},
        {"node: memory first", P::SimNode, {"--memory", memory}, "--memory " + memory + ": needs a --slot before it"},
        {"node: memory size",
         P::SimNode,
         {"--slot", "2:39", "--memory", bigImage},
         "--memory " + bigImage + ": Файл " + bigImage +
             " не загружен: его размер 3000 байт, а образ NVRAM ВЕЛН+ занимает от 1 до 2048 байт"},
        {"node: unit memory size",
         P::SimNode,
         {"--slot", "0:3", "--unit", "1", "--memory", shortImage},
         "--memory " + shortImage + ": Файл " + shortImage +
             " не загружен: его размер 100 байт, а образ NVRAM лифтового блока занимает ровно 64 байта"},
        // Not a regular file: refused at once, no hang on the pipe.
        {"node: memory on a named pipe",
         P::SimNode,
         {"--slot", "2:39", "--memory", fifo.string()},
         "--memory " + fifo.string() + ": "},
        {"node: memory on a folder",
         P::SimNode,
         {"--slot", "2:39", "--memory", dir.string()},
         "--memory " + dir.string() + ": "},
        {"node: memory not there",
         P::SimNode,
         {"--slot", "2:39", "--memory", (dir / "none.bin").string()},
         "--memory " + (dir / "none.bin").string() + ": "},
        {"node: missing value", P::SimNode, {"--slot"}, "--slot: needs a value"},
        {"node: unknown", P::SimNode, {"--fast"}, "--fast: unknown switch"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.program != Program::SimNode) {
            Parsed parsed;
            ExpectMessage(Parse(row, parsed), row.error);
            if (row.error.empty() && row.check)
                row.check(parsed);
        }
        if (!row.error.empty() || !row.runError.empty() || row.helps)
            ExpectRun(row, dir);
        else if (row.program == Program::SimNode)
            ExpectNode(row, dir);
    }
    fs::remove_all(dir);
}

} // namespace

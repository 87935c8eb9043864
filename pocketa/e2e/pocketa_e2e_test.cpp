// End to end: the stand-in dispatch server program and the real Pocketa program on loopback,
// the server on an ephemeral port. Pocketa runs offscreen with its test hooks: a script of
// steps, boxes written to the box record, a temporary program folder. Processes are stopped
// by pid.

#include <gtest/gtest.h>

#include "peers/testsupport/handheld_e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::Contains;
using e2e::ReadText;

e2e::Lines Lines(const fs::path& path) { return e2e::ReadLinesOf(path); }

int Count(const std::vector<std::string>& lines, const std::string& a, const std::string& b)
{
    int n = 0;
    for (const auto& line : lines)
        if (line.find(a) != std::string::npos && line.find(b) != std::string::npos)
            ++n;
    return n;
}

// The configuration texts: a root with a district and a hidden node, the district with a
// building, the building with two lifts and a station (kind 80).
const std::vector<std::pair<int, std::string>> kTexts = {
    {0, R"(<D N="Диспетчерская" T="10" I="0"><D N="Район Север" T="20" I="1"/><D N="Скрытый" T="90" I="5"/></D>)"},
    {1, R"(<D N="Район Север" T="20" I="1"><D N="Дом 12" T="40" I="2"/></D>)"},
    {2,
     R"(<D N="Дом 12" T="40" I="2"><D N="Лифт 1" T="70" I="3" A="5:3:2:7"/><D N="Лифт 2" T="70" I="6" A="5:3:2:8"/>)"
     R"(<D N="Пульт" T="80" I="4" A="5:3:2:9"/></D>)"},
    {3, R"(<D N="Лифт 1" T="70" I="3" A="5:3:2:7"/>)"},
    {4, R"(<D N="Пульт" T="80" I="4" A="5:3:2:9"/>)"},
    {5, R"(<D N="Скрытый" T="90" I="5"/>)"},
    {6, R"(<D N="Лифт 2" T="70" I="6" A="5:3:2:8"/>)"},
};

class PocketaE2eTest : public e2e::HandheldE2eTest {
protected:
    void SetUp() override
    {
        HandheldE2eTest::SetUp();
        m_Shots = fs::path(ZORV_SCREENSHOT_DIR);
        fs::create_directories(m_Shots);
    }

    // Lift 1 (5:3:2:7) calls the dispatcher (flag 10), lift 2 (5:3:2:8) has no control voltage
    // (flag 4, a fault); the station (5:3:2:9) answers no state. Pieces of 40 characters.
    void StartServer(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {
            "--device",  "5:3:2:7:unit", "--state",         "5:3:2:7:10",     "--device", "5:3:2:8:unit",  "--state",
            "5:3:2:8:4", "--device",     "5:3:2:9:station", "--param-config", "3:4660:1", "--piece-units", "40"};
        for (const auto& [number, body] : kTexts) {
            const fs::path file = m_Dir / ("text" + std::to_string(number) + ".xml");
            std::ofstream(file) << R"(<?xml version="1.0" encoding="windows-1251"?>)" << body;
            args.push_back("--text");
            args.push_back(std::to_string(number) + ":" + file.string());
        }
        args.insert(args.end(), extra.begin(), extra.end());
        StartDispatch(args);
        if (HasFatalFailure())
            return;
        // One saved connection to it, the password still in clear as older files hold it.
        std::ofstream(m_Dir / "program" / "ListConnect.XML")
            << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Number=\"0\" Name=\"Connections\">\n"
            << "<Pult Number=\"0\" Name=\"Test\" Default=\"1\" AddrServ=\"127.0.0.1\" PortServ=\"" << m_Port
            << "\" PortVoice=\"" << (m_VoicePort != 0 ? m_VoicePort : m_Port + 1)
            << "\" User=\"op\" PassWd=\"12\" OnRingIn=\"0\" TotalDev=\"0\" CRC=\"0\"/>\n</Disp>\n";
    }

    std::unique_ptr<e2e::Process> StartPocketa(const std::vector<std::string>& steps,
                                               const std::string& timing = "count=100,config=50,state=50,slow=500")
    {
        return StartProgram(POCKETA_PROGRAM, "pocketa", steps,
                            {"ZORV_HANDHELD_RECORD=" + Record().string(),
                             "ZORV_TEST_BOX_RECORD=" + BoxRecord().string(), "ZORV_POCKETA_AUDIO=fake",
                             "ZORV_POCKETA_TIMING=" + timing});
    }

    std::string Dump() const
    {
        return ReadText(Record()) + "\n--- boxes\n" + ReadText(BoxRecord()) + "\n--- stderr\n" +
            ReadText(m_Dir / "pocketa.out.err");
    }

    fs::path m_Shots;
};

} // namespace

TEST_F(PocketaE2eTest, ConnectsDownloadsTheTreeInPiecesAndCountsTheLifts)
{
    StartServer();
    const std::string main = (m_Shots / "pocketa-e2e-main.png").string();
    const std::string diagram = (m_Shots / "pocketa-e2e-diagram.png").string();
    const std::string faulty = (m_Shots / "pocketa-e2e-faulty.png").string();
    auto pocketa = StartPocketa({"connect Test",
                                 "wait-complete",
                                 "wait-counts 3 1 1",
                                 "tree",
                                 "shot " + main + " 240 320",
                                 "click 1020",
                                 "wait-dialog 145",
                                 "grab-dialog " + diagram + " 240 320",
                                 "close-dialog",
                                 "wait-closed",
                                 "click 1021",
                                 "wait-dialog 141",
                                 "dialog-rows",
                                 "grab-dialog " + faulty + " 240 320",
                                 "close-dialog",
                                 "wait-closed",
                                 "click 1022",
                                 "wait-dialog 141",
                                 "dialog-rows",
                                 "close-dialog",
                                 "wait-closed",
                                 "quit"});
    ASSERT_EQ(pocketa->Wait(), 0) << Dump();
    const auto record = Lines(Record());
    EXPECT_FALSE(Contains(record, "timeout")) << Dump();
    // The tree as the texts came in, the hidden node and what is below it left out.
    const std::vector<std::string> tree = {"tree",          "item 0 Район Север", "item 1 Дом 12",
                                           "item 2 Лифт 1", "item 2 Лифт 2",      "item 2 Пульт"};
    auto at = std::find(record.begin(), record.end(), "tree");
    ASSERT_NE(at, record.end()) << Dump();
    EXPECT_EQ(std::vector<std::string>(at, at + std::min<std::ptrdiff_t>(tree.size(), record.end() - at)), tree);
    EXPECT_TRUE(Contains(record, "counts 3 1 1"));
    EXPECT_TRUE(Contains(record, "row Лифт 2,Дом 12,Район Север,Диспетчерская")) << Dump();
    EXPECT_TRUE(Contains(record, "row Лифт 1,Дом 12,Район Север,Диспетчерская")) << Dump();
    for (const std::string& shot : {main, diagram, faulty})
        EXPECT_GT(fs::file_size(shot), 1000u) << shot;

    // Every container was asked by its number, the hidden one too; units only on a tap.
    const auto server = ServerRecord();
    for (const char* data : {"data 0100", "data 0200", "data 0500"})
        EXPECT_GE(Count(server, "(AskConfig)", data), 1) << data;
    for (const char* data : {"data 0300", "data 0400", "data 0600"})
        EXPECT_EQ(Count(server, "(AskConfig)", data), 0) << data;
    // At exit the tree is cached and the totals the server reported are stored with it.
    EXPECT_TRUE(fs::exists(m_Dir / "program" / "Connect0.XML"));
    const std::string list = ReadText(m_Dir / "program" / "ListConnect.XML");
    EXPECT_NE(list.find("TotalDev=\"3\""), std::string::npos) << list;
    EXPECT_NE(list.find("CRC=\"4660\""), std::string::npos) << list;
    EXPECT_EQ(list.find("PassWd=\"12\""), std::string::npos) << "the password is stored protected";
}

TEST_F(PocketaE2eTest, CancellingTheConnectionListEndsTheProgramWithoutAFrame)
{
    StartServer();
    const std::string before = ReadText(m_Dir / "program" / "ListConnect.XML");
    auto pocketa =
        StartPocketa({"wait-dialog 137", "click-dialog 2", "shot " + (m_Dir / "never.png").string() + " 240 320"});
    EXPECT_EQ(pocketa->Wait(), 0) << Dump();
    // No main frame was ever made, nothing was cached or saved.
    EXPECT_FALSE(fs::exists(m_Dir / "never.png"));
    EXPECT_FALSE(fs::exists(m_Dir / "program" / "Connect0.XML"));
    EXPECT_EQ(ReadText(m_Dir / "program" / "ListConnect.XML"), before);
    EXPECT_EQ(Count(ServerRecord(), "(AskParamConfig)", ""), 0);
}

TEST_F(PocketaE2eTest, TheServersCloseEndsTheProgram)
{
    StartServer();
    auto pocketa = StartPocketa({"connect Test", "wait-complete", "tree"});
    ASSERT_TRUE(AwaitRecord("item 2 Пульт")) << Dump();
    m_Server->Signal(SIGUSR1);
    EXPECT_EQ(pocketa->Wait(), 0) << Dump();
    EXPECT_TRUE(Contains(Boxes(), "Связь прервалась")) << Dump();
    // The run had completed its connection: the cache is written all the same.
    EXPECT_TRUE(fs::exists(m_Dir / "program" / "Connect0.XML"));
}

// A server killed without a word: the next poll's datagram is refused, and the one box comes
// with it; the program ends, its cache written.
TEST_F(PocketaE2eTest, AKilledServerIsSaidAtTheNextPoll)
{
    StartServer();
    auto pocketa = StartPocketa({"connect Test", "wait-complete", "tree"});
    ASSERT_TRUE(AwaitRecord("item 2 Пульт")) << Dump();
    m_Server->Signal(SIGKILL);
    m_Server->Wait();
    EXPECT_EQ(pocketa->Wait(), 0) << Dump();
    EXPECT_EQ(Boxes(), e2e::Lines{"error|ok|Связь прервалась"}) << Dump();
    EXPECT_TRUE(fs::exists(m_Dir / "program" / "Connect0.XML"));
}

TEST_F(PocketaE2eTest, TheLiftDialogShowsItsUnitAndPollsIt)
{
    // Lift 1 stands at floor 4 of 9 with its doors open and a load in the car.
    StartServer({"--main-state", "5:3:2:7:4:9:17"});
    const std::string shot = (m_Shots / "pocketa-e2e-lift.png").string();
    auto pocketa =
        StartPocketa({"connect Test", "wait-complete", "wait-counts 3 1 1", "open-unit 32777 Лифт 1", "wait-dialog 135",
                      "wait-text 1003 ЛБ Кавро OTIS", "wait-text 1006 4", "wait-text 1015 Включить ГГС с кабиной",
                      "grab-dialog " + shot + " 240 320", "close-dialog", "wait-closed", "quit"});
    ASSERT_EQ(pocketa->Wait(), 0) << Dump();
    EXPECT_FALSE(Contains(Lines(Record()), "timeout")) << Dump();
    EXPECT_GT(fs::file_size(shot), 1000u);
    EXPECT_TRUE(Contains(Lines(Record()), "text 1006 4")) << Dump();
}

TEST_F(PocketaE2eTest, AVoiceLinkListensTalksAndEndsByTheServerAndByItsTimeLimit)
{
    // Every grant comes twice: the second must open no second link.
    StartServer({"--main-state", "5:3:2:7:2:9:3", "--voice-port", "0", "--voice-grant-twice", "--voice-record",
                 (m_Dir / "voice.record").string()});
    const std::string shot = (m_Shots / "pocketa-e2e-lift-voice.png").string();
    // Ticks of 100 ms: a link lasts 6 s.
    auto pocketa =
        StartPocketa({"connect Test", "wait-complete", "open-unit 32777 Лифт 1", "wait-dialog 135",
                      // The car link; the server grants it: listen first.
                      "click-dialog 1015", "wait-text 1015 Выключить ГГС", "wait-text 1016 Выключить ГГС",
                      "wait-text 1017 Слушайте", "wait-text 1019 3", "click-dialog 1017", "wait-text 1017 Говорите",
                      "wait-text 1019 6", "grab-dialog " + shot + " 240 320",
                      // The server ends it (the test sends the signal after the grab).
                      "wait-text 1015 Включить ГГС с кабиной",
                      // The machine-room link runs out its 60 ticks.
                      "click-dialog 1016", "wait-text 1016 Выключить ГГС", "wait-text 1019 59",
                      // Its voice-off out before the exit drops what is queued.
                      "wait-text 1016 Включить ГГС с МП", "wait-sent", "close-dialog", "wait-closed", "quit"},
                     "count=100,config=50,state=50,slow=500,voice-tick=100");
    ASSERT_TRUE(AwaitRecord("grab 135")) << Dump();
    m_Server->Signal(SIGHUP);
    ASSERT_EQ(pocketa->Wait(), 0) << Dump();
    const auto record = Lines(Record());
    EXPECT_FALSE(Contains(record, "timeout")) << Dump();
    EXPECT_TRUE(Contains(record, "text 1016 Включить ГГС с МП")) << Dump();
    EXPECT_GT(fs::file_size(shot), 1000u);

    // Two voice-on requests (car, machine room) and a voice-off after each link:
    // subnet 5, node 3, slot 2 with the code, address 7, target.
    const auto server = ServerRecord();
    EXPECT_EQ(Count(server, "in ", "data 050003120701"), 1) << "car on";
    EXPECT_EQ(Count(server, "in ", "data 050003120700"), 1) << "machine room on";
    EXPECT_EQ(Count(server, "in ", "data 050003220700"), 2) << "off after the server's end and the time limit";
    EXPECT_GE(Count(server, "out ", "(VoiceAnswer)"), 5) << "two grants per link and the end";

    // What the voice port got: an opening datagram per link, listen datagrams (the fixed packet,
    // mode 80) and talk datagrams (mode 95); the link sent its coded tone back.
    const auto voice = Lines(m_Dir / "voice.record");
    EXPECT_EQ(Count(voice, "voice in", "len 1 "), 2) << "one opening datagram per link";
    const std::string listen =
        "D46AB9EE58152AB09A2E11D25485F436F03A6C2CB9E64103B00AF6B22E90A94B93A821C1B6041615A5D4056AE31EF64E"
        "D4DADD161A91286801E36941362F6AFD096F6A1D8AC31104B0169ED0069934E9A296191020642A643F5B75325C749871"
        "50";
    EXPECT_GT(Count(voice, "voice in", "len 97 rms"), 0);
    for (const auto& line : voice) {
        if (line.find("voice in") != std::string::npos && line.find("data D46A") != std::string::npos) {
            EXPECT_EQ(line.substr(line.find("data ") + 5), listen);
        }
    }
    int talk = 0;
    for (const auto& line : voice)
        if (line.find("voice in") != std::string::npos && line.find("len 97") != std::string::npos && line.size() > 2 &&
            line.compare(line.size() - 2, 2, "5F") == 0)
            ++talk;
    EXPECT_GT(talk, 0) << "talk datagrams";
    EXPECT_GT(Count(voice, "voice out", "len 97"), 0);
}

TEST_F(PocketaE2eTest, ConsoleTwinsTalkToTheSimulatedStationAndUnit)
{
    // Lift 2 (5:3:2:8) is served by a station with the station console protocol.
    StartServer({"--device", "5:3:2:8:station"});
    const std::string station = (m_Shots / "pocketa-e2e-station-twin.png").string();
    const std::string unit = (m_Shots / "pocketa-e2e-unit-twin.png").string();
    auto pocketa = StartPocketa(
        {"connect Test", "wait-complete",
         // The station console: the key M's display, then the key 1.
         "open-unit 32771 Лифт 2", "wait-dialog stanverTwin", "wait-text display MODULE 1|STANVER SIM",
         "click-dialog key1011", "wait-text display KEY 49|STANVER SIM", "grab-dialog " + station + " 240 320",
         "ok-dialog", "wait-closed",
         // The unit console: the version first, then the key 7.
         "open-unit 32772 Лифт 1", "wait-dialog blokverTwin", "wait-text display V: 1 2 3|", "click-dialog key1005",
         "wait-text display A: 7|", "grab-dialog " + unit + " 240 320", "ok-dialog", "wait-closed",
         // A lift unit has no station console protocol: the twin says so and ends.
         "open-unit 32771 Лифт 1", "wait-closed", "quit"});
    ASSERT_EQ(pocketa->Wait(), 0) << Dump();
    const auto record = Lines(Record());
    EXPECT_FALSE(Contains(record, "timeout")) << Dump();
    EXPECT_TRUE(Contains(record, "text display KEY 49|STANVER SIM")) << Dump();
    EXPECT_TRUE(Contains(record, "text display A: 7|")) << Dump();
    EXPECT_EQ(Boxes().size(), 1u) << Dump();
    EXPECT_TRUE(Contains(Boxes(), "Протокол не MECS")) << Dump();
    for (const std::string& shot : {station, unit})
        EXPECT_GT(fs::file_size(shot), 1000u) << shot;
    // Both consoles left with the exit record [239, 0, 0] (sextets 2F 03 00 00, tail 0).
    const auto server = ServerRecord();
    EXPECT_GE(Count(server, "in ", "2F0300000000"), 2) << "both exit messages";
}

#include "peers/kvintor_bus/sim_node.h"

#include "platform/error_text.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TempDir {
    TempDir() { path = platform::testing::UniqueTempDir("sim_node_"); }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path File(const std::string& name, std::size_t size, std::uint8_t fill)
    {
        const auto p = path / name;
        std::ofstream out(p, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(fill + i));
        return p;
    }
    std::filesystem::path path;
};

std::uint16_t Word(const peers::SimSlotConfig& c, int n)
{
    return static_cast<std::uint16_t>(c.memory[static_cast<std::size_t>(2 * n)] |
                                      (c.memory[static_cast<std::size_t>(2 * n + 1)] << 8));
}

TEST(SimNodeSwitches, WithoutSlotsTheDemoNodeHasEveryKindItsUnitsAndFirmware)
{
    std::string error;
    const auto node = peers::ParseSimNodeSwitches({"--baud", "19200", "--module", "7"}, error);
    ASSERT_TRUE(node) << error;
    EXPECT_EQ(node->baud, 19200);
    ASSERT_EQ(node->stations.size(), 4u);
    const int kinds[] = {3, 39, 37, 38};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& s = node->stations[i];
        EXPECT_EQ(s.kind, kinds[i]);
        EXPECT_EQ(s.module, 7);
        EXPECT_EQ(Word(s, 13), 1) << "word 13 is the bus speed index of 19200";
        ASSERT_TRUE(s.flash);
        EXPECT_EQ(s.status[3] & 1, 1) << "the slot reports its firmware module";
    }
    const auto& lbc = node->stations[0];
    EXPECT_EQ(Word(lbc, 32), 0x0026); // units 1, 2 and 5 listed
    ASSERT_EQ(lbc.liftUnits.size(), 3u);
    EXPECT_TRUE(lbc.liftUnits.at(5).flash);
    // Each of the controller's settings is one its dialog's lists offers: crystal 0..3,
    // sound mode 0..3, display mode 0..1; a signal level and a service key.
    EXPECT_LT(Word(lbc, 16) >> 8, 4);
    EXPECT_LT(Word(lbc, 17) & 0xFF, 4);
    EXPECT_LT(Word(lbc, 17) >> 8, 2);
    EXPECT_NE(Word(lbc, 8) >> 8, 0);
    EXPECT_NE(Word(lbc, 2), 0);
    EXPECT_EQ(node->stations[1].memory[128 + 1], 7); // the Ethernet controller's own row: module 7
}

TEST(SimNodeSwitches, SlotsUnitsFirmwareAndMemoryImages)
{
    TempDir dir;
    const auto memory = dir.File("node.bin", 2048, 3);
    const auto nvram = dir.File("unit.bin", 64, 9);
    std::string error;
    const auto node =
        peers::ParseSimNodeSwitches({"--slot", "1:3", "--unit", "4:6", "--iap", "--memory", nvram.string(), "--unit",
                                     "20", "--slot", "5:39", "--memory", memory.string(), "--iap"},
                                    error);
    ASSERT_TRUE(node) << error;
    ASSERT_EQ(node->stations.size(), 2u);
    const auto& lbc = node->stations[0];
    EXPECT_FALSE(lbc.flash);
    ASSERT_EQ(lbc.liftUnits.size(), 2u);
    EXPECT_EQ(lbc.liftUnits.at(4).type, 6);
    EXPECT_TRUE(lbc.liftUnits.at(4).flash);
    EXPECT_EQ(lbc.liftUnits.at(4).nvramWords[0], 9 | (10 << 8));
    EXPECT_FALSE(lbc.liftUnits.at(20).flash);
    EXPECT_EQ(Word(lbc, 32), 1 << 4);
    EXPECT_EQ(Word(lbc, 33), 1 << 4); // unit 20: word 33, bit 4
    const auto& eth = node->stations[1];
    EXPECT_TRUE(eth.flash);
    for (std::size_t a = 0; a < 2048; ++a)
        ASSERT_EQ(eth.memory[a], static_cast<std::uint8_t>(3 + a)) << a;
}

// The link layer's shapes go to every slot device of the node, the demo node's too.
TEST(SimNodeSwitches, LinkLayerShapesForEverySlot)
{
    std::string error;
    auto node = peers::ParseSimNodeSwitches(
        {"--split-replies", "--late-second-half", "--answer-late", "40", "--repeat-late", "300"}, error);
    ASSERT_TRUE(node) << error;
    ASSERT_FALSE(node->stations.empty());
    for (const auto& c : node->stations) {
        EXPECT_TRUE(c.splitReplies);
        EXPECT_TRUE(c.lateSecondHalf);
        EXPECT_EQ(c.answerDelay, std::chrono::milliseconds(40));
        EXPECT_EQ(c.repeatDelay, std::chrono::milliseconds(300));
    }
    node = peers::ParseSimNodeSwitches({"--slot", "2:39"}, error);
    ASSERT_TRUE(node) << error;
    EXPECT_FALSE(node->stations.at(0).splitReplies);
    EXPECT_EQ(node->stations.at(0).repeatDelay, platform::Duration::zero());
    EXPECT_FALSE(peers::ParseSimNodeSwitches({"--late-second-half"}, error));
    EXPECT_EQ(error, "--late-second-half: needs --split-replies");
    EXPECT_FALSE(peers::ParseSimNodeSwitches({"--repeat-late", "x"}, error));
    EXPECT_EQ(error, "--repeat-late x: takes milliseconds 0..60000");
}

} // namespace

namespace {

// An IAP request: op, page, fragment, and for a write 44 data sextets; `more` marks a write
// fragment that is not the last.
std::vector<std::uint8_t> IapRequest(int op, int page, int fragment = 0, bool more = false)
{
    std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(op | (more ? 0x20 : 0)),
                                   static_cast<std::uint8_t>(page | (((fragment >> 12) & 3) << 4)),
                                   static_cast<std::uint8_t>(fragment & 0x3F),
                                   static_cast<std::uint8_t>((fragment >> 6) & 0x3F)};
    if (op == 4)
        r.resize(r.size() + 44, 0x15);
    return r;
}

// The state byte of a page's descriptor (op 2 answer: header, then the bytes as octets).
int PageState(SimIapModule& flash, int page)
{
    const auto answer = flash.Handle(IapRequest(2, page));
    EXPECT_TRUE(answer && answer->size() >= 6);
    return answer && answer->size() >= 6 ? ((*answer)[4] | ((*answer)[5] << 6)) & 0xFF : -1;
}

} // namespace

TEST(SimIapModule, OnlyALoadThatReachedItsLastFragmentBecomesAnImage)
{
    SimIapModule flash;
    // Page 2 broken off after two of its three fragments, then the state update.
    flash.Handle(IapRequest(4, 2, 0, true));
    flash.Handle(IapRequest(4, 2, 1, true));
    flash.Handle(IapRequest(6, 0));
    EXPECT_EQ(PageState(flash, 2), 0xBB); // still being loaded: to be erased, not activated
    const auto activate = flash.Handle(IapRequest(5, 2));
    ASSERT_TRUE(activate);
    EXPECT_NE((*activate)[0] & 0x20, 0) << "activating it is refused";
    // Loaded again from the start, to the end.
    for (int f = 0; f < 3; ++f)
        flash.Handle(IapRequest(4, 2, f, f < 2));
    flash.Handle(IapRequest(6, 2));
    EXPECT_EQ(PageState(flash, 2), 0xAA);
    EXPECT_EQ(flash.pages[1].data.size(), 96u);
}

// A memory image the node cannot take is refused with its reason in words, whatever kind of
// name it is.
TEST(SimNodeSwitches, MemoryImageRefusalsSayWhy)
{
    TempDir dir;
    const auto pipe = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto folder = dir.path / "folder";
    std::filesystem::create_directory(folder);
    const auto shortFile = dir.File("short.bin", 100, 0);
    const auto emptyFile = dir.File("empty.bin", 0, 0);
    struct Row {
        const char* name;
        std::string path;
        std::string reason;
    } rows[] = {
        {"named pipe", pipe.string(), platform::ErrorText(FILE_E_NOT_REGULAR)},
        {"folder", folder.string(), platform::ErrorText(EISDIR)},
        {"missing", (dir.path / "none.bin").string(), platform::ErrorText(ENOENT)},
        {"wrong size", shortFile.string(), "его размер 100 байт, а память ВЕЛН+ занимает ровно 2048 байт"},
        {"empty", emptyFile.string(), "его размер 0 байт, а память ВЕЛН+ занимает ровно 2048 байт"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(peers::ParseSimNodeSwitches({"--slot", "2:39", "--memory", row.path}, error));
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("неизвестная ошибка"), std::string::npos) << error;
    }
}

// The GSM controller's texts as the layout has them: the text, a carriage return, 0xFF to
// the end of the field; no byte of the field is left zero.
TEST(SimNodeMemory, GsmTextsEndWithCarriageReturnAndPadWithFF)
{
    const auto m = peers::SimKindMemory(37, 12, 4, 19200);
    struct Row {
        const char* name;
        std::size_t at, room;
        std::string text;
    } rows[] = {
        {"own dial string", 128 + 10, 21, "ATD"},
        {"link 1 dial string", 128 + 32 + 10, 21, "ATD+79001234567"},
        {"first init string", 928, 32, "AT+CBST=71,0,0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> want(row.room, 0xFF);
        std::copy(row.text.begin(), row.text.end(), want.begin());
        want[row.text.size()] = 13;
        EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + static_cast<std::ptrdiff_t>(row.at),
                                            m.begin() + static_cast<std::ptrdiff_t>(row.at + row.room)),
                  want);
    }
    EXPECT_EQ(m[128 + 32 + 31], 0xFF);
}

#include "core/bus/pack.h"
#include "core/bus/device_replies.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/link/password.h"
#include "kvintor/params/eth_params.h"
#include "kvintor/params/gsm_params.h"
#include "kvintor/params/link_memory.h"
#include "kvintor/params/radio_params.h"
#include "kvintor/params/slot_params.h"
#include "kvintor/params/zurt_params.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace kvparams;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A slot (12, 3) of a subnet that is never opened.
struct SlotFixture : ::testing::Test {
    SlotFixture()
    {
        root = platform::testing::UniqueTempDir("kv_params_");
        services.Start(root);
        services.Subnet().m_OwnModule = 12;
        services.Subnet().Rebuild();
        slot = services.Subnet().FindOrCreateSlot(12, 3);
    }
    ~SlotFixture() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    KvintorServices services{KvintorServices::Options{}};
    KvSlot* slot = nullptr;
};

std::map<int, Bytes> BlocksOf(const MemoryWrites& w)
{
    std::map<int, Bytes> out;
    for (const auto& [a, b] : w.blocks)
        out[a] = b;
    return out;
}

std::map<int, std::uint16_t> WordsOf(const MemoryWrites& w)
{
    std::map<int, std::uint16_t> out;
    for (const auto& [n, v] : w.words)
        out[n] = v;
    return out;
}

Bytes EthRowBlock(int module, int slot, std::array<std::uint8_t, 4> ip, int data, int voice)
{
    Bytes b(32, 0xFF);
    b[0] = 0x33; // kept when read, written as 0
    b[1] = static_cast<std::uint8_t>(module);
    b[2] = static_cast<std::uint8_t>(slot);
    std::copy(ip.begin(), ip.end(), b.begin() + 10);
    const std::uint8_t mask[4] = {255, 255, 255, 0}, gtw[4] = {10, 0, 0, 1},
                       mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::copy(mask, mask + 4, b.begin() + 14);
    std::copy(gtw, gtw + 4, b.begin() + 18);
    std::copy(mac, mac + 6, b.begin() + 22);
    b[28] = static_cast<std::uint8_t>(data >> 8);
    b[29] = static_cast<std::uint8_t>(data & 0xFF);
    b[30] = static_cast<std::uint8_t>(voice >> 8);
    b[31] = static_cast<std::uint8_t>(voice & 0xFF);
    return b;
}

} // namespace

// --- Shared memory encodings ---------------------------------------------------------------

TEST(SoundLevel, ReadClampedAndWrittenByteSwapped)
{
    struct Case {
        std::uint8_t b0, b1;
        int level;
    } cases[] = {{0x00, 0x50, 5}, {0x01, 0x00, 16}, {0x00, 0x00, 1}, {0xFF, 0xFF, 16}, {0x00, 0x10, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(SoundLevelFromBytes(c.b0, c.b1), c.level) << int(c.b0) << " " << int(c.b1);
    EXPECT_EQ(SoundLevelWord(5), 0x5000);
    EXPECT_EQ(SoundLevelWord(16), 0x0001);
    // The word written lands in memory as the bytes that read back as the level.
    for (int level = 1; level <= 16; ++level) {
        const std::uint16_t w = SoundLevelWord(level);
        EXPECT_EQ(SoundLevelFromBytes(static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)), level);
    }
}

TEST(FieldText, CarriageReturnAfterShortTextAndNoneWhenFull)
{
    const Bytes five = FieldText("AT123", 21);
    ASSERT_EQ(five.size(), 21u);
    EXPECT_EQ(Bytes(five.begin(), five.begin() + 6), (Bytes{'A', 'T', '1', '2', '3', 13}));
    EXPECT_EQ(std::count(five.begin() + 6, five.end(), 0xFF), 15);
    EXPECT_EQ(ReadFieldText(five), "AT123");
    const Bytes full = FieldText(std::string(21, '7'), 21);
    EXPECT_EQ(std::count(full.begin(), full.end(), '7'), 21);
    EXPECT_EQ(ReadFieldText(full), std::string(21, '7'));
    EXPECT_EQ(FieldText(std::string(40, 'A'), 32).size(), 32u); // cut to the field
    EXPECT_EQ(ReadFieldText(FieldText("ATЖ", 32)), "ATЖ");      // windows-1251 on the device
}

TEST(NetworkKey, PlaceholderIsNeverAKeyAndUnsetKeyShowsEmpty)
{
    EXPECT_FALSE(KeyChanged(true, kKeyPlaceholder)); // edited and typed back
    EXPECT_FALSE(KeyChanged(false, "secret"));
    EXPECT_TRUE(KeyChanged(true, "secret"));
    EXPECT_TRUE(KeyChanged(true, "")); // an emptied key clears the password
    EXPECT_EQ(KeyFieldAfterRead(Bytes{0xFF, 1, 2, 3}), "");
    EXPECT_EQ(KeyFieldAfterRead(Bytes{0x00, 1, 2, 3}), "");
    EXPECT_EQ(KeyFieldAfterRead(Bytes{0x42, 1, 2, 3}), kKeyPlaceholder);
}

TEST(MemoryAnswers, WriteAcknowledgementIsNoReadAndErrorsChangeNothing)
{
    CPack read;
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(BuildMemoryReply(read, 12, 8, 12, 3, 676, 8, 0, data));
    const auto answer = TakeMemoryAnswer(read);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->address, 676);
    EXPECT_EQ(answer->bytes, data);
    CPack ack; // the echo of a write: address and count, no data
    ASSERT_TRUE(BuildMemoryReply(ack, 12, 8, 12, 3, 128, 32, 0));
    EXPECT_FALSE(TakeMemoryAnswer(ack).has_value());
    CPack refused;
    ASSERT_TRUE(BuildMemoryReply(refused, 12, 8, 12, 3, 676, 8, 1, data));
    EXPECT_FALSE(TakeMemoryAnswer(refused).has_value());
}

TEST(MemoryAnswers, ReadsGroupedSoThatTheirAnswersFitOneFrame)
{
    EXPECT_EQ(MemoryAnswerLength(32), 54);
    EXPECT_EQ(MemoryAnswerLength(4), 18);
    const auto groups = AnswerSizedGroups({{22, 4}, {38, 8}, {684, 4}, {128, 32}, {160, 32}, {676, 8}});
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0], (std::vector<std::pair<int, int>>{{22, 4}, {38, 8}})); // 19 + 23 bytes of answers
    EXPECT_EQ(groups[2], (std::vector<std::pair<int, int>>{{128, 32}}));
    EXPECT_EQ(groups[4], (std::vector<std::pair<int, int>>{{676, 8}}));
    for (const auto& g : groups) {
        int room = 0;
        for (const auto& r : g)
            room += MemoryAnswerLength(r.second) + 1;
        EXPECT_LE(room, 58);
    }
}

// --- Ethernet ------------------------------------------------------------------------------

struct EthTest : SlotFixture {
    EthParams Read(bool allRows = true)
    {
        EthParams p(*slot);
        p.OnMemory({22, {0x00, 0x50, 0x01, 0x00}});
        p.OnMemory({38, {0x0A, 0x11, 0x04, 0x22, 0x05, 0x33, 0x0A, 0x44}});
        p.OnMemory({RowAddress(0), EthRowBlock(12, 3, {10, 0, 0, 5}, 6000, 6001)});
        for (int k = 1; k < 17; ++k)
            if (allRows || k < 16)
                p.OnMemory({RowAddress(k), k == 3 ? EthRowBlock(14, 2, {10, 0, 0, 7}, 6100, 6101) : Bytes(32, 0xFF)});
        p.OnMemory({676, {192, 168, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF}});
        Bytes alt(32, 0xFF);
        alt[16] = 172; // row 3's IPDop1 begins at 704 + 16
        alt[17] = 16;
        alt[18] = 0;
        alt[19] = 9;
        p.OnMemory({704, alt});
        return p;
    }
};

TEST_F(EthTest, MemoryImageInFieldsOut)
{
    const EthParams p = Read();
    EXPECT_TRUE(p.AllRowsRead());
    const EthValues v = p.Shown();
    EXPECT_EQ(v.sensitivity, 5);
    EXPECT_EQ(v.volume, 16);
    EXPECT_EQ(v.restartWait, 5);
    EXPECT_EQ(v.ackWait, 2);
    EXPECT_EQ(v.repeats, 5);
    EXPECT_EQ(v.autoDog, 10);
    EXPECT_EQ(v.own.module, 12);
    EXPECT_EQ(v.own.ip.bytes, (std::array<std::uint8_t, 4>{10, 0, 0, 5}));
    EXPECT_EQ(v.own.mac, "001A2B3C4D5E");
    EXPECT_EQ(v.own.dataPort, 6000);
    EXPECT_TRUE(v.links[2].enabled);
    EXPECT_EQ(v.links[2].module, 14);
    EXPECT_FALSE(v.links[0].enabled); // all FF: module 255 is no link
    EXPECT_TRUE(p.Row(0).m_IpDop1.IsSet());
    EXPECT_FALSE(p.Row(0).m_IpDop2.IsSet());
    EXPECT_EQ(p.Row(3).m_IpDop1.bytes, (std::array<std::uint8_t, 4>{172, 16, 0, 9}));
    EXPECT_FALSE(Read(false).AllRowsRead()); // save stays off until every row came
}

TEST_F(EthTest, UnchangedSaveWritesExactBlocks)
{
    EthParams p = Read();
    const MemoryWrites w = p.Save(p.Shown());
    const auto words = WordsOf(w);
    // Timing bytes 38..45 = 0A 11 04 22 05 33 0A 44 are written back as 0A 11 04 00 05 00 0A 44.
    EXPECT_EQ(words.at(19), 0x110A);
    EXPECT_EQ(words.at(20), 0x0004);
    EXPECT_EQ(words.at(21), 0x0005);
    EXPECT_EQ(words.at(22), 0x440A);
    EXPECT_EQ(words.at(11), 0x5000);
    EXPECT_EQ(words.at(12), 0x0001);
    const auto blocks = BlocksOf(w);
    Bytes own = EthRowBlock(12, 3, {10, 0, 0, 5}, 6000, 6001);
    own[0] = 0;
    EXPECT_EQ(blocks.at(RowAddress(0)), own);
    EXPECT_EQ(blocks.at(RowAddress(1)), Bytes(32, 0xFF)); // disabled row
    EXPECT_EQ(blocks.at(704), Bytes(8, 0xFF));            // and its alternatives
    EXPECT_EQ(blocks.at(676), (Bytes{192, 168, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(blocks.at(704 + 16), (Bytes{172, 16, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(blocks.size(), 34u);
}

TEST_F(EthTest, EditedRowsAndDisabledLink)
{
    EthParams p = Read();
    EthValues v = p.Shown();
    v.links[2].enabled = false; // row 3 switched off
    v.links[8] = v.links[2];    // row 9 a new link
    v.links[8].enabled = true;
    v.links[8].module = 20;
    v.own.dataPort = 7000;
    const auto blocks = BlocksOf(p.Save(v));
    EXPECT_EQ(blocks.at(RowAddress(3)), Bytes(32, 0xFF));
    EXPECT_EQ(blocks.at(704 + 16), Bytes(8, 0xFF));
    EXPECT_EQ(blocks.at(RowAddress(9))[1], 20);
    EXPECT_EQ(blocks.at(RowAddress(0))[28], 7000 >> 8);
    EXPECT_EQ(blocks.at(RowAddress(0))[29], 7000 & 0xFF);
    // Until the device's restart brings its own values back, the rows show what was saved.
    ASSERT_TRUE(p.AllRowsRead());
    const EthValues shown = p.Shown();
    EXPECT_EQ(shown.own.dataPort, 7000);
    EXPECT_FALSE(shown.links[2].enabled);
    EXPECT_TRUE(shown.links[8].enabled);
    EXPECT_EQ(shown.links[8].module, 20);
}

TEST_F(EthTest, ChecksInOrderWithFocus)
{
    const EthParams p = Read();
    struct Case {
        std::function<void(EthValues&)> edit;
        std::string message;
        int control;
    } cases[] = {
        {[](EthValues& v) { v.own.mac = "001A2B3C4D5"; },
         "MAC адрес должен быть длиной 12 символов и состоять из шестнадцатеричных цифр", 1119},
        {[](EthValues& v) { v.own.dataPort = 5000; }, "Введите целое число от 5001 до 64000.", 1120},
        {[](EthValues& v) { v.own.voicePort = 6000; }, "Не может быть одинаковым порт для звука и данных", 1121},
        {[](EthValues& v) { v.autoDog = 0; }, "Введите целое число от 1 до 255.", 1309},
        {[](EthValues& v) {
             v.links[8] = v.links[2];
             v.links[2].module = 12;
             v.links[8].module = 12;
         },
         "В списке связей уже есть связь c указанным УМ", EthIds(9).module},
    };
    for (const Case& c : cases) {
        EthValues v = p.Shown();
        c.edit(v);
        const auto check = p.Validate(v);
        ASSERT_TRUE(check.has_value()) << c.message;
        EXPECT_EQ(check->message, c.message);
        EXPECT_EQ(check->control, c.control);
    }
    EthValues lower = p.Shown();
    lower.own.mac = "001a2b3c4d5e"; // lower case is accepted
    EXPECT_FALSE(p.Validate(lower).has_value());
}

TEST(EthLayout, ControlIdsAndReadGroups)
{
    EXPECT_EQ(EthIds(1).module, 1115);
    EXPECT_EQ(EthIds(2).module, 1130);
    EXPECT_EQ(EthIds(16).enable, 1129 + 9 * 15);
    EXPECT_EQ(EthIds(16).alternatives, 1308);
    const auto groups = EthReadGroups();
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_TRUE(groups[0].nodeInfo);
    EXPECT_EQ(groups[0].reads.size(), 2u + 5u); // sound, timing, rows 0..4
    EXPECT_EQ(groups[1].reads.front().first, RowAddress(5));
    EXPECT_EQ(groups[3].reads.back().first, RowAddress(16));
    EXPECT_EQ(groups[4].reads,
              (std::vector<std::pair<int, int>>{{676, 8}, {704, 32}, {736, 32}, {768, 32}, {800, 32}}));
}

TEST_F(EthTest, RestartNoticeForgetsRowsButKeepsAlternatives)
{
    EthParams p = Read();
    p.OnRestartNotice();
    EXPECT_FALSE(p.RowRead(0));
    EXPECT_EQ(p.Row(0).m_Values[0], 255);
    EXPECT_TRUE(p.Row(0).m_IpDop1.IsSet());
    EXPECT_FALSE(p.Shown().links[2].enabled);
}

TEST_F(EthTest, AlternativesFromFirmware103)
{
    EthParams p(*slot);
    slot->m_NodeInfo = {1, 2, 0, 0};
    EXPECT_FALSE(p.AlternativesAllowed());
    slot->m_NodeInfo = {1, 3, 0, 0};
    EXPECT_TRUE(p.AlternativesAllowed());
}

// --- GSM ---------------------------------------------------------------------------------

namespace {

Bytes GsmRowBlock(int module, int slot, std::uint8_t hold, const std::string& dial)
{
    Bytes b(32, 0xFF);
    b[0] = 0;
    b[1] = static_cast<std::uint8_t>(module);
    b[2] = static_cast<std::uint8_t>(slot);
    b[5] = hold;
    b[6] = 0;
    const Bytes d = FieldText(dial, 21);
    std::copy(d.begin(), d.end(), b.begin() + 10);
    return b;
}

CIdeaKey TestKey()
{
    std::uint8_t bytes[kIdeaKeyBytes];
    for (int i = 0; i < kIdeaKeyBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    CIdeaKey key;
    key.Set(bytes);
    return key;
}

} // namespace

struct GsmTest : SlotFixture {
    GsmParams Read()
    {
        GsmParams p(*slot);
        p.OnMemory({684, {0x42, 1, 2, 3}});
        p.OnMemory({22, {0x00, 0x50, 0x00, 0x50}});
        p.OnMemory({38, {40, 10, 4, 6, 5, 0, 10, 0x77}});
        p.OnMemory({928, FieldText("AT+CBST=71,0,0", 32)});
        p.OnMemory({960, Bytes(32, 0xFF)});
        p.OnMemory({992, Bytes(32, 0xFF)});
        p.OnMemory({RowAddress(0), GsmRowBlock(12, 3, 0x14, "ATD123")});
        for (int k = 1; k < 9; ++k)
            p.OnMemory({RowAddress(k), k == 7 ? GsmRowBlock(15, 1, 0xFF, "ATD5551234") : Bytes(32, 0xFF)});
        return p;
    }
};

TEST_F(GsmTest, MemoryImageInFieldsOut)
{
    const GsmParams p = Read();
    ASSERT_TRUE(p.AllRowsRead());
    const GsmValues v = p.Shown();
    EXPECT_EQ(v.own.hold, 10);
    EXPECT_FALSE(v.own.dedicated);
    EXPECT_EQ(v.own.dial, "ATD123");
    EXPECT_TRUE(v.links[6].enabled);
    EXPECT_TRUE(v.links[6].dedicated);
    EXPECT_EQ(v.links[6].dial, "ATD5551234");
    EXPECT_EQ(v.init[0], "AT+CBST=71,0,0");
    EXPECT_EQ(v.init[1], "");
    EXPECT_EQ(v.timing, (std::array<int, 7>{20, 5, 2, 3, 5, 0, 10}));
    EXPECT_EQ(v.key, kKeyPlaceholder);
}

TEST_F(GsmTest, SaveWritesStringsWithCarriageReturnAndRows)
{
    GsmParams p = Read();
    GsmValues v = p.Shown();
    v.own.dial = "ATD12";
    const MemoryWrites w = p.Save(v, nullptr);
    const auto blocks = BlocksOf(w);
    const Bytes own = blocks.at(RowAddress(0));
    EXPECT_EQ(Bytes(own.begin() + 10, own.begin() + 16), (Bytes{'A', 'T', 'D', '1', '2', 13}));
    EXPECT_EQ(std::count(own.begin() + 16, own.begin() + 31, 0xFF), 15);
    EXPECT_EQ(own[5], 0x14);
    EXPECT_EQ(own[31], 0xFF);
    EXPECT_EQ(blocks.at(RowAddress(7))[5], 0xFF); // dedicated line
    EXPECT_EQ(blocks.at(RowAddress(1)), Bytes(32, 0xFF));
    EXPECT_EQ(blocks.at(928), FieldText("AT+CBST=71,0,0", 32));
    Bytes empty(32, 0xFF);
    empty[0] = 13;
    EXPECT_EQ(blocks.at(960), empty);
    const auto words = WordsOf(w);
    EXPECT_EQ(words.at(19), WordOf(40, 10));
    EXPECT_EQ(words.at(20), WordOf(4, 6));
    EXPECT_EQ(words.at(21), WordOf(5, 0));
    EXPECT_EQ(words.at(22), WordOf(10, 0x77)); // byte 45 kept
    EXPECT_FALSE(w.password.has_value());
}

TEST_F(GsmTest, KeyWrittenOnlyWhenChangedAndAKeyFileIsThere)
{
    GsmParams p = Read();
    GsmValues v = p.Shown();
    const CIdeaKey key = TestKey();
    v.keyEdited = true;
    v.key = kKeyPlaceholder; // edited and put back
    EXPECT_FALSE(p.Save(v, &key).password.has_value());
    v.key = "secret";
    EXPECT_FALSE(p.Save(v, nullptr).password.has_value()); // no key file: no key
    const auto bytes = p.Save(v, &key).password;
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, PasswordBytes("secret", key));
}

TEST_F(GsmTest, ChecksInOrder)
{
    const GsmParams p = Read();
    struct Case {
        std::function<void(GsmValues&)> edit;
        std::string message;
        int control;
    } cases[] = {
        {[](GsmValues& v) { v.timing[6] = 1; }, "Значение 1 недопустимо в данном поле", 1294},
        {[](GsmValues& v) { v.own.dial = "atd123"; }, "Строка набора номера должна начинаться с AT", 1059},
        {[](GsmValues& v) { v.own.dial = ""; }, "Строка набора номера должна начинаться с AT", 1059},
        {[](GsmValues& v) { v.links[6].dial = "D5551234"; }, "Строка набора номера должна начинаться с AT",
         GsmIds(7).dial},
        {[](GsmValues& v) {
             v.init[2] = "ATZ";
             v.init[1] = "Z";
         },
         "Строка инициализации должна начинаться с AT", 1270},
        {[](GsmValues& v) {
             v.timing[3] = 1;
             v.timing[2] = 2;
         },
         "Время удержания соединения при отсутствии своих данных должно быть не меньше времени ожидания подтверждения "
         "пакета",
         1279},
        {[](GsmValues& v) { v.timing[5] = 96; }, "Введите целое число от 0 до 95.", 1281},
    };
    for (const Case& c : cases) {
        GsmValues v = p.Shown();
        c.edit(v);
        const auto check = p.Validate(v);
        ASSERT_TRUE(check.has_value()) << c.message;
        EXPECT_EQ(check->message, c.message);
        EXPECT_EQ(check->control, c.control);
    }
    GsmValues ok = p.Shown();
    ok.timing[3] = 2;
    ok.timing[2] = 2;
    ok.links[0].dial = ""; // a link that is not enabled may be empty
    EXPECT_FALSE(p.Validate(ok).has_value());
}

// Each text field a GSM controller's memory gives shows exactly what a save writes back:
// the text ends at the first byte its edit cannot show, and nothing after it goes back.
TEST_F(GsmTest, TextFieldsShowWhatASaveWritesBack)
{
    auto field = [](std::initializer_list<int> head, std::size_t size) {
        Bytes b(size, 0xFF);
        std::size_t i = 0;
        for (int v : head)
            b[i++] = static_cast<std::uint8_t>(v);
        return b;
    };
    struct Place {
        const char* name;
        int address; // of the 32-byte block
        int offset;  // of the text in it
        std::size_t size;
        std::function<std::string(const GsmValues&)> shown;
        int field; // as Unshown names it
    } places[] = {
        {"own dial string", RowAddress(0), 10, 21, [](const GsmValues& v) { return v.own.dial; }, 0},
        {"link 7 dial string", RowAddress(7), 10, 21, [](const GsmValues& v) { return v.links[6].dial; }, 7},
        {"second init string", 960, 0, 32, [](const GsmValues& v) { return v.init[1]; }, -2},
    };
    // `dropped`: the byte from which a save drops what the device holds (0: nothing dropped).
    struct Case {
        const char* name;
        std::function<Bytes(std::size_t size)> bytes;
        std::string text;
        int dropped;
    } cases[] = {
        {"ended by CR",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', '1', 13, '9', '9'}, n);
         },
         "ATD1", 0},
        {"ended by FF",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', '2', 0xFF, '9'}, n);
         },
         "ATD2", 0},
        {"ended by NUL, text after",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', '3', 0, 0, 0, '9'}, n);
         },
         "ATD3", 5},
        {"NUL-padded to the end",
         [&](std::size_t n) {
             Bytes b(n, 0);
             b[0] = 'A';
             b[1] = 'T';
             return b;
         },
         "AT", 0},
        {"filling the field", [&](std::size_t n) { return Bytes(n, '7'); }, "", 0},
        {"control byte inside",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', 0x07, '4', 13}, n);
         },
         "ATD", 4},
        {"undefined byte inside",
         [&](std::size_t n) {
             return field({'A', 'T', 0x98, 'Z', 13}, n);
         },
         "AT", 3},
        {"ATD33<BEL>44",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', '3', '3', 0x07, '4', '4', 13}, n);
         },
         "ATD33", 6},
        {"ATD<SOH>555",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', 0x01, '5', '5', '5', 13}, n);
         },
         "ATD", 4},
        {"ATD66<NUL>77",
         [&](std::size_t n) {
             return field({'A', 'T', 'D', '6', '6', 0, '7', '7', 13}, n);
         },
         "ATD66", 6},
    };
    for (const Place& place : places) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(place.name) + ", " + c.name);
            GsmParams p = Read();
            const Bytes text = c.bytes(place.size);
            Bytes block = place.address < 928 ? GsmRowBlock(15, 1, 0x14, "") : Bytes(32, 0xFF);
            std::copy(text.begin(), text.end(), block.begin() + place.offset);
            p.OnMemory({place.address, block});
            const GsmValues v = p.Shown();
            const std::string want = c.text.empty() ? std::string(place.size, '7') : c.text;
            EXPECT_EQ(place.shown(v), want);
            // What a save drops is said: which field, from which byte.
            const std::vector<UnshownBytes> said = p.Unshown();
            if (c.dropped == 0) {
                EXPECT_TRUE(said.empty());
            } else {
                EXPECT_EQ(said, (std::vector<UnshownBytes>{{place.field, c.dropped}}));
            }
            const Bytes written = BlocksOf(p.Save(v, nullptr)).at(place.address);
            EXPECT_EQ(Bytes(written.begin() + place.offset,
                            written.begin() + place.offset + static_cast<std::ptrdiff_t>(place.size)),
                      FieldText(want, place.size));
        }
    }
}

// A typed text the device's field cannot hold is refused with the place of the character.
TEST_F(GsmTest, UnwritableCharacterRefusedWithItsPlace)
{
    const GsmParams p = Read();
    struct Case {
        const char* name;
        std::function<void(GsmValues&)> edit;
        int place, control;
    } cases[] = {
        {"tab in the own dial string", [](GsmValues& v) { v.own.dial = "ATD\t12"; }, 4, 1059},
        {"character windows-1251 lacks", [](GsmValues& v) { v.links[6].dial = "ATD5\u2713"; }, 5, GsmIds(7).dial},
        {"line feed in an init string", [](GsmValues& v) { v.init[2] = "ATZ\n"; }, 4, 1271},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GsmValues v = p.Shown();
        c.edit(v);
        const auto check = p.Validate(v);
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->message, "Символ " + std::to_string(c.place) + " строки не может быть записан в устройство");
        EXPECT_EQ(check->control, c.control);
    }
    GsmValues cyrillic = p.Shown();
    cyrillic.init[0] = "AT+ЖЁ№";
    EXPECT_FALSE(p.Validate(cyrillic).has_value());
}

TEST(GsmPresets, KeepAFilledFirstString)
{
    GsmValues v;
    ApplyGsmPreset(v);
    EXPECT_EQ(v.timing, (std::array<int, 7>{20, 5, 2, 3, 5, 0, 10}));
    EXPECT_EQ(v.init[0], "AT+CBST=71,0,0");
    v.init[0] = "ATE0";
    ApplyGsmPreset(v);
    EXPECT_EQ(v.init[0], "ATE0");
    ApplyPstnPreset(v);
    EXPECT_EQ(v.timing, (std::array<int, 7>{50, 30, 2, 15, 5, 0, 10}));
}

// --- Radio -------------------------------------------------------------------------------

TEST(Radio, MemoryInFieldsOut)
{
    RadioParams p;
    p.OnMemory({42, {0, 0, 1, 0x18, 0, 0, 0x60, 0x5A}});
    EXPECT_TRUE(p.m_Read);
    EXPECT_EQ(p.m_Values.type, 1);
    EXPECT_EQ(RadioChannels(1)[static_cast<std::size_t>(p.m_Values.channel)], "433,4000");
    EXPECT_EQ(RadioPowerText(p.m_Values.power), "15,0 dBm");
    EXPECT_EQ(RadioChannels(1).size(), 15u);
    EXPECT_EQ(RadioChannels(1).back(), "434,6000");
}

TEST(Radio, PowerCodesMapToTheFirstIndexNotBelow)
{
    struct Case {
        int code, index;
    } cases[] = {{12, 1}, {16, 5}, {80, 5}, {100, 7}, {241, 16}, {255, 16}, {0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(RadioPowerIndex(c.code), c.index) << c.code;
    EXPECT_EQ(RadioPowerText(16), "20,0 dBm");
    EXPECT_EQ(RadioPowerText(3), "13,5 dBm");
}

TEST(Radio, SaveWritesChannelTypeAndPower)
{
    RadioParams p;
    p.OnMemory({42, {0, 0, 1, 0x18, 0, 0, 100, 0x5A}});
    p.OnMemory({22, {0x00, 0x50, 0x01, 0x00}});
    auto words = WordsOf(p.Save(p.m_Values, nullptr));
    EXPECT_EQ(words.at(24), (0x5A << 8) | 112); // power 100 shown as 15,5 dBm, written as 112
    EXPECT_EQ(words.at(22), (0x18 << 8) | 1);
    EXPECT_EQ(words.at(11), 0x5000);
    RadioValues x = p.m_Values;
    RadioParams::ChooseType(x, 2);
    EXPECT_EQ(x.power, 1);
    x.channel = 6; // "7"
    words = WordsOf(p.Save(x, nullptr));
    EXPECT_EQ(words.at(22), (56 << 8) | 2);
    RadioValues none = p.m_Values;
    none.type = 0;
    ASSERT_TRUE(p.Validate(none).has_value());
    EXPECT_EQ(p.Validate(none)->message, "Не выбран тип модема, запись не возможна");
}

// --- Local-bus controller ----------------------------------------------------------------

TEST(Zurt, WordsInFieldsOutAndBack)
{
    ParameterWords words;
    words.Set(8, 0x0F34);
    words.Set(13, 0x0301);
    words.Set(16, 0x02FD);
    words.Set(17, 0x0102);
    ZurtValues v;
    ZurtFromWords(words, v);
    EXPECT_EQ(v.signal, 4);
    EXPECT_TRUE(v.supply60);
    EXPECT_TRUE(v.overloadOff);
    EXPECT_EQ(ZurtCrystals()[static_cast<std::size_t>(v.crystal)], "4.8МГц");
    EXPECT_TRUE(v.type1);
    EXPECT_FALSE(v.type2);
    v.signal = 3;
    v.supply60 = v.overloadOff = false;
    v.type2 = true;
    const auto out = ZurtWords(words, v);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ((*out)[0], (std::pair<int, std::uint16_t>{8, 0x0734}));
    EXPECT_EQ((*out)[1], (std::pair<int, std::uint16_t>{13, 0x0001}));
    EXPECT_EQ((*out)[2], (std::pair<int, std::uint16_t>{16, 0x02FF}));
    EXPECT_EQ((*out)[3], (std::pair<int, std::uint16_t>{17, 0x0102}));
}

TEST(Zurt, SignalLevelTableAndMissingWords)
{
    struct Case {
        std::uint16_t w8;
        int level;
    } cases[] = {{0x0F00, 4}, {0x0000, 4}, {0xFF00, 8}, {0x0100, 1}};
    for (const Case& c : cases) {
        ParameterWords words;
        words.Set(8, c.w8);
        ZurtValues v;
        ZurtFromWords(words, v);
        EXPECT_EQ(v.signal, c.level) << c.w8;
    }
    ParameterWords partial;
    partial.Set(8, 0);
    partial.Set(13, 0);
    partial.Set(16, 0);
    EXPECT_FALSE(ZurtWords(partial, ZurtValues{}).has_value()); // word 17 not read
}

TEST(Zurt, KindRules)
{
    EXPECT_TRUE(ZurtKindRules(0, 1, 10).disabled.count(1054));
    EXPECT_FALSE(ZurtKindRules(0, 1, 10).disabled.count(1051));
    EXPECT_TRUE(ZurtKindRules(0, 1, 5).disabled.count(1051));
    EXPECT_FALSE(ZurtKindRules(0, 1, 15).disabled.count(1054));
    EXPECT_EQ(ZurtKindRules(1, 1, 0).text1050, "ЛБ НОРК");
    EXPECT_TRUE(ZurtKindRules(4, 1, 0).disabled.empty());
    EXPECT_FALSE(ZurtKindRules(5, 1, 0).disabled.count(1057));
    EXPECT_TRUE(ZurtKindRules(2, 1, 0).text1050.empty());
}

// --- Slot parameters ---------------------------------------------------------------------

TEST(SlotParams, WordTableLine)
{
    ParameterWords words;
    words.Set(9, 0x1234);
    const std::string table = WordTable(words);
    const std::string line1 =
        table.substr(table.find("08:"), table.find("\r\n", table.find("08:")) - table.find("08:"));
    EXPECT_EQ(line1, "08:.. .. 34 12 .. .. .. .. .. .. .. .. .. .. .. .. ");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8);
    EXPECT_EQ(table.substr(0, 3), "00:");
}

TEST(SlotParams, ByteFields)
{
    EXPECT_EQ(ParseBinary("0110"), 6);
    EXPECT_EQ(BinaryText(6), "00000110");
    EXPECT_EQ(ParseHex("0F"), 15);
    EXPECT_EQ(ParseHex("0f"), -1);
    EXPECT_EQ(FilterHex("a1Bz"), "1B");
    EXPECT_EQ(FilterBinary("1020x1"), "1001");
    EXPECT_EQ(AdministratorAddress(3, 0x25), (std::pair<int, int>{14, 5}));
}

TEST(SlotParams, SpeedRules)
{
    struct Case {
        int kind, major, minor;
        bool enabled, hidden;
        std::size_t speeds;
    } cases[] = {{0, 1, 16, false, false, 3}, {0, 1, 17, true, false, 3},  {0, 4, 0, true, false, 3},
                 {3, 2, 9, false, false, 3},  {38, 1, 20, true, false, 2}, {38, 1, 13, false, false, 2},
                 {39, 1, 3, false, false, 3}, {39, 1, 4, true, false, 3},  {51, 1, 0, false, true, 3},
                 {5, 0, 0, true, false, 3},   {37, 1, 0, false, false, 3}};
    for (const Case& c : cases) {
        const SpeedRules r = SlotSpeedRules(c.kind, c.major, c.minor);
        EXPECT_EQ(r.enabled, c.enabled) << c.kind << " " << c.major << "." << c.minor;
        EXPECT_EQ(r.hidden, c.hidden) << c.kind;
        EXPECT_EQ(r.speeds.size(), c.speeds) << c.kind;
    }
}

namespace {

// A write of `save` whose batch settled as `result` (pending: still on its way).
WriteBatch::Part SettledPart(const WriteBatch& save, WriteBatch::What what, int number, int size,
                             SendBatch::Result result)
{
    WriteBatch::Part p{what, number, size, std::make_shared<SendBatch>(save.save)};
    p.batch->AddPart();
    if (result != SendBatch::Result::Pending)
        p.batch->Settle(result == SendBatch::Result::Delivered);
    return p;
}

} // namespace

TEST(WriteBatchTest, FirstFailureEndsTheSaveAndTheConfirmedWritesAreNamed)
{
    using R = SendBatch::Result;
    using W = WriteBatch::What;
    WriteBatch save;
    auto add = [&save](W what, int number, int size, R result) {
        save.parts.push_back(SettledPart(save, what, number, size, result));
    };
    for (int n : {11, 12, 19, 20, 21, 22})
        add(W::Word, n, 0, R::Delivered);
    add(W::Block, 128, 32, R::Delivered);
    add(W::Block, 160, 32, R::Delivered);
    add(W::Block, 676, 8, R::Delivered);
    add(W::Block, 192, 32, R::Pending);
    add(W::Password, kPasswordAddress, 4, R::Pending);
    EXPECT_EQ(save.Get(), R::Pending);
    EXPECT_FALSE(save.parts[9].batch->Over());
    EXPECT_EQ(save.Confirmed(), "слова 11–12, 19–22; байты памяти 128–191, 676–683");

    add(W::Block, 224, 32, R::Failed);
    EXPECT_EQ(save.Get(), R::Failed);                    // although two writes are still on their way
    EXPECT_TRUE(save.parts[9].batch->Over());            // the pending block: the queue drops it
    EXPECT_TRUE(save.parts[10].batch->Over());           // and the password
    EXPECT_EQ(save.parts[0].batch->Get(), R::Delivered); // what was delivered stays delivered
    EXPECT_EQ(save.Confirmed(), "слова 11–12, 19–22; байты памяти 128–191, 676–683");

    WriteBatch none;
    none.parts.push_back(SettledPart(none, W::Password, kPasswordAddress, 4, R::Failed));
    EXPECT_EQ(none.Confirmed(), "");
    WriteBatch done;
    done.parts.push_back(SettledPart(done, W::Word, 13, 0, R::Delivered));
    EXPECT_EQ(done.Get(), R::Delivered);
    EXPECT_EQ(done.Confirmed(), "слова 13");
    WriteBatch cancelled;
    cancelled.parts.push_back(SettledPart(cancelled, W::Word, 13, 0, R::Pending));
    cancelled.Cancel();
    EXPECT_EQ(cancelled.Get(), R::Failed);
    EXPECT_TRUE(cancelled.parts[0].batch->Over());
}

TEST_F(SlotFixture, SaveOnAClosedPortIsNotSent)
{
    MemoryWrites w;
    w.words.push_back({11, 0x5000});
    w.blocks.push_back({RowAddress(0), Bytes(32, 0xFF)});
    EXPECT_FALSE(SendWrites(*slot, w).has_value());
}

#include "kvintor/firmware/iap_protocol.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> Hex(std::initializer_list<int> values)
{
    return std::vector<std::uint8_t>(values.begin(), values.end());
}

TEST(IapRequest, FragmentHeaders)
{
    struct Case {
        const char* name;
        int fragment;
        bool last;
        int page;
        std::vector<std::uint8_t> header;
    };
    const Case cases[] = {
        {"first of two", 0, false, 1, Hex({0x24, 0x01, 0x00, 0x00})},
        {"last of two", 1, true, 1, Hex({0x04, 0x01, 0x01, 0x00})},
        {"only fragment", 0, true, 3, Hex({0x04, 0x03, 0x00, 0x00})},
        {"fragment 4100 carries bits 12-13 beside the page", 4100, false, 1, Hex({0x24, 0x11, 0x04, 0x00})},
        {"fragment 16383", 16383, true, 8, Hex({0x04, 0x38, 0x3F, 0x3F})},
    };
    const std::array<std::uint8_t, 32> data{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = BuildIapFragmentRequest(data, c.page, c.fragment, c.last);
        EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.begin() + 4), c.header);
        // The device reads page and number back from the same layout as an answer header.
        const IapHeader h = DecodeIapHeader(request[0], request[1], request[2], request[3]);
        EXPECT_EQ(h.op, 4);
        EXPECT_EQ(h.page, c.page);
        EXPECT_EQ(h.fragment, c.fragment);
    }
}

TEST(IapRequest, FragmentDataAsSextetGroups)
{
    std::array<std::uint8_t, 32> data{};
    std::iota(data.begin(), data.end(), 0);
    const auto request = BuildIapFragmentRequest(data, 1, 0, false);
    const auto expected =
        Hex({0x24, 0x01, 0x00, 0x00, 0x00, 0x04, 0x20, 0x00, 0x03, 0x10, 0x10, 0x01, 0x06, 0x1C, 0x00, 0x02,
             0x09, 0x28, 0x30, 0x02, 0x0C, 0x34, 0x20, 0x03, 0x0F, 0x00, 0x11, 0x04, 0x12, 0x0C, 0x01, 0x05,
             0x15, 0x18, 0x31, 0x05, 0x18, 0x24, 0x21, 0x06, 0x1B, 0x30, 0x11, 0x07, 0x1E, 0x3C, 0x01, 0x00});
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()), expected);
    for (std::uint8_t s : request)
        EXPECT_LE(s, 0x3F);
    // The device side reads the 32 bytes back.
    const auto back = UnpackIapPayload(std::span(request).subspan(4));
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 32),
              std::vector<std::uint8_t>(data.begin(), data.end()));
}

TEST(IapRequest, ShortRequests)
{
    EXPECT_EQ(BuildIapShortRequest(IapOp::General, 0), (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(BuildIapShortRequest(IapOp::Erase, 7), (std::array<std::uint8_t, 4>{3, 7, 0, 0}));
    EXPECT_EQ(BuildIapShortRequest(IapOp::Update, 0), (std::array<std::uint8_t, 4>{6, 0, 0, 0}));
}

TEST(IapAnswer, ErrorAnswerCarriesThePlainCode)
{
    const auto answer = DecodeIapAnswer(Hex({0x23, 0x02, 0x00, 0x00, 0x08}));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->header.error);
    EXPECT_EQ(answer->header.op, 3);
    EXPECT_EQ(answer->header.page, 2);
    EXPECT_EQ(answer->errorCode, 8);
    EXPECT_EQ(IapErrorSuffix(answer->errorCode), " (8) Попытка стереть активную страницу памяти");
}

TEST(IapAnswer, TooShortForAHeader) { EXPECT_FALSE(DecodeIapAnswer(Hex({0x01, 0x00, 0x00}))); }

TEST(IapAnswer, PartialGroupsGiveTheirWholeBytes)
{
    // 4 sextets: 3 bytes; 2 more: one more byte (12 bits hold one whole byte).
    EXPECT_EQ(UnpackIapPayload(Hex({0x00, 0x04, 0x20, 0x00, 0x03, 0x00})).size(), 4u);
    EXPECT_TRUE(UnpackIapPayload({}).empty());
}

TEST(IapAnswer, GeneralNeedsFourBytes)
{
    EXPECT_FALSE(DecodeIapGeneral(Hex({1, 2, 3})));
    const auto g = DecodeIapGeneral(Hex({0x21, 3, 8, 0}));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->hardwarePart, 0x21);
    EXPECT_EQ(g->softwarePart, 3);
    EXPECT_EQ(g->pageCount, 8);
    EXPECT_EQ(g->loaderInactive, 0);
}

TEST(PageDescriptorTest, States)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PageState state;
        bool active;
        int length;
        std::string descriptor;
    };
    const Case cases[] = {
        {"empty", Hex({0x55, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), PageState::Empty, false, 0, ""},
        {"image, length byte 6 FF counts as 0",
         Hex({0xAA, 0x00, 0x00, 0x10, 1, 2, 0xFF, 0, 'L', 'I', 'F', 'T', 0, 'X', 'X', 'X'}), PageState::Image, false,
         4096, "LIFT"},
        {"active image over 64 KiB",
         Hex({0xAA, 0x55, 0x20, 0x00, 1, 2, 0x01, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), PageState::Image, true,
         65568, "ABCDEFGH"},
        {"active flag without an image means nothing", Hex({0x55, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         PageState::Empty, false, 0, ""},
        {"being loaded", Hex({0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), PageState::Loading, false, 0, ""},
        {"garbage", Hex({0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), PageState::Garbage, false, 0, ""},
        {"windows-1251 descriptor", Hex({0xAA, 0, 0, 0, 0, 0, 0, 0, 0xCB, 0xC8, 0xD4, 0xD2, 0, 0, 0, 0}),
         PageState::Image, false, 0, "ЛИФТ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = DecodePageDescriptor(c.bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->state, c.state);
        EXPECT_EQ(d->active, c.active);
        EXPECT_EQ(d->length, c.length);
        EXPECT_EQ(d->descriptor, c.descriptor);
    }
    EXPECT_FALSE(DecodePageDescriptor(Hex({0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST(IapErrors, EveryCodeHasItsText)
{
    const char* texts[] = {
        "Попытка записать в нестертую страницу памяти",
        "Некорректная прошивка (ошибочная CRC заголовка)",
        "Попытка записать в активную страницу памяти",
        "Указан номер несуществующей страницы",
        "Попытка записать страницу без инициализации процесса",
        "Невозможно выполнить запись",
        "Не выполнен предыдущий запрос",
        "Попытка стереть активную страницу памяти",
        "Попытка сделать активной страницу без данных",
    };
    for (int code = 1; code <= 9; ++code)
        EXPECT_EQ(IapErrorText(code), texts[code - 1]) << code;
    EXPECT_EQ(IapErrorText(0), "???");
    EXPECT_EQ(IapErrorText(10), "???");
    EXPECT_EQ(IapErrorText(63), "???");
}

TEST(IapFragmentAck, Rule)
{
    struct Case {
        const char* name;
        int sent;
        bool last;
        int reported;
        FragmentAck verdict;
    };
    const Case cases[] = {
        {"fragment 0 of two acknowledged with 1", 0, false, 1, FragmentAck::Acknowledged},
        {"last fragment acknowledged with its own number", 1, true, 1, FragmentAck::Acknowledged},
        {"only fragment acknowledged with 0", 0, true, 0, FragmentAck::Acknowledged},
        {"fragment 5 acknowledged as 5 is sent again", 5, false, 5, FragmentAck::Repeated},
        {"fragment 5 acknowledged as 7 breaks the sequence", 5, false, 7, FragmentAck::Broken},
        {"last fragment acknowledged one ahead", 3, true, 4, FragmentAck::Broken},
        {"an acknowledgement from the past", 5, false, 2, FragmentAck::Broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckFragmentAck(c.sent, c.last, c.reported), c.verdict);
    }
    EXPECT_EQ(ExpectedFragmentAck(5, false), 6);
    EXPECT_EQ(ExpectedFragmentAck(5, true), 5);
}

TEST(IapLocks, Names)
{
    EXPECT_EQ(PageLockName(3, 2, 17, 4), "{8497D228-56ED-4e2d-9568-C91A2E3D2589_3_2_17_4}");
    EXPECT_EQ(PageLockName(3, 2, 4), "{8497D228-56ED-4e2d-9568-C91A2E3D2589_3_2_4}");
}

} // namespace

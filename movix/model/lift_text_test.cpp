#include "movix/model/movix_strings.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "movix/model/testsupport/lift_steps.h"

#include <gtest/gtest.h>

using namespace movix_test;

namespace {

class LiftText : public ::testing::Test {
protected:
    CLift* Lift(int type, int subtype, LiftSettings settings = Settings(1, 5, 3, 1))
    {
        settings.address = next++;
        CLift* lift = engine.AddLift(settings);
        const SextetPair pair = PackPair(lift->m_Number, 0);
        std::vector<std::uint8_t> ident =
            Reply26(0, {static_cast<std::uint8_t>(type), 0, 0, static_cast<std::uint8_t>(subtype)});
        ident[6] = pair.first;
        ident[7] = pair.second;
        movix_test::LiftSteps::ProcessFrame(*lift, ReportFrame(1, ident));
        return lift;
    }
    void Station(CLift* lift, std::vector<std::uint8_t> numbers)
    {
        auto pack = Reply26(6, numbers, lift->m_Number);
        movix_test::LiftSteps::ProcessFrame(*lift, ReportFrame(1, pack));
    }

    RecordingSink sink;
    MovixEngine engine{sink};
    int next = 1;
};

TEST_F(LiftText, FlagTexts)
{
    CLift* lift = Lift(11, 4);
    const struct {
        int flag;
        const char* text;
    } rows[] = {
        {1, "Был рестарт блока"},
        {3, "Проникновение в МП"},
        {10, "Вызов диспетчера"},
        {11, "Несанкционированое движение кабины"},
        {19, "Не сработал датчик ДК"},
        {21, "Главный привод включен"},
        {22, "РЕЗЕРВ1"},
        {23, "Перемычка пускателя"},
        {24, ""},
        {30, ""},
        {38, ""},
        {39, "Простой лифта 1 час"},
        {40, "Нет информации"},
        {41, "Нет связи"},
        {42, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flag);
        EXPECT_EQ(lift->GetStateText(row.flag), row.text);
    }
    EXPECT_EQ(Lift(9, 1)->GetStateText(20), "Отсутствует связь с MCS");
    EXPECT_EQ(Lift(16, 0)->GetStateText(20), "Не закрыта дверь шахты по УБ");
}

TEST_F(LiftText, StationMessageOfFlagZero)
{
    const struct {
        const char* name;
        int type, subtype;
        std::vector<std::uint8_t> report;
        const char* text;
    } rows[] = {
        {"catalogue row by code", 11, 4, {0x10, 0x3C, 0x0F, 0}, "EFO - Аварийный пожарный режим"},
        {"numbered without row", 0, 0, {0x05, 0x3C, 0x0F, 0}, "Сообщение N 65285 станции управления"},
        {"structured without row",
         0,
         0,
         {0x01, 0x04, 0x00, 0, 0x03, 0x10, 0x10, 0x01},
         "Сообщение 3:4:5 станции управления"},
        {"nothing yet", 0, 0, {0, 0, 0, 0}, "Ожидание номера СК или данных станции"},
        {"service key", 0, 0, {0x34, 0x08, 0x01, 0}, "Вставлен сервисный ключ  N 4660"},
        {"dictionary 0 row", 0, 0, {0x13, 0x11, 0x05, 0}, "SVT - Подключен Service Tool"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLift* lift = Lift(row.type, row.subtype);
        Station(lift, row.report);
        EXPECT_EQ(lift->GetStateText(0), row.text);
    }
}

TEST_F(LiftText, NumberedMessageOfMainState)
{
    CLift* lift = Lift(11, 4);
    EXPECT_EQ(lift->GetStationMessageText(), "");
    // Message 16 present: n10 = (16 & 3) << 4, n11 = 16 >> 2, main-state bit 6.
    movix_test::LiftSteps::ProcessFrame(
        *lift, ReportFrame(1, Reply26(10, {1, 0, 0, 0, 0, 1, 7, 0, 11, 4, 0, 4}, lift->m_Number)));
    EXPECT_EQ(lift->GetStationMessageText(), "EFO - Аварийный пожарный режим");
    CLift* unknown = Lift(0, 0);
    movix_test::LiftSteps::ProcessFrame(
        *unknown, ReportFrame(1, Reply26(10, {1, 0, 0, 0, 0, 1, 7, 0, 0, 0, 0x10, 1}, unknown->m_Number)));
    EXPECT_EQ(unknown->GetStationMessageText(), "Сообщение N 5 станции управления");
}

TEST_F(LiftText, FloorLabels)
{
    const struct {
        const char* labels;
        int base;
        int floor;
        const char* text;
    } rows[] = {
        {"1;2;3", 0, 2, "2"},      {"1;2;3", 0, 4, "4"},      {"", 2, 1, "-2"},
        {"", 2, 2, "-1"},          {"", 2, 3, "1"},           {"П; 1 ;  ;3", 1, 1, "П"},
        {"П; 1 ;  ;3", 1, 2, "1"}, {"П; 1 ;  ;3", 1, 3, "2"}, {"Подвал;Холл", 0, 2, "Холл"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.labels) + " floor " + std::to_string(row.floor));
        LiftSettings s = Settings(1, 5, 3, 1);
        s.floorLabels = row.labels;
        s.floorBase = row.base;
        EXPECT_EQ(Lift(0, 0, s)->GetFloorName(row.floor), row.text);
    }
}

TEST(MovixStrings, MissingIdReadsStringAndNumber)
{
    EXPECT_EQ(movix::LoadString(6060), "String6060");
    EXPECT_EQ(movix::LoadString(6034), "Вызов диспетчера");
}

} // namespace

#include "pocketa/model/testsupport/model_test_support.h"

#include <gtest/gtest.h>

using namespace test;

namespace {

void SetState(CPocketaDev& dev, std::initializer_list<int> flags, int extra = 0)
{
    dev.Par()->ApplyState(StatePack(flags, extra).m_State);
}

} // namespace

TEST(StateClass, TopClassOfAUnit)
{
    struct Row {
        const char* name;
        std::initializer_list<int> flags;
        int extra;
        int expected;
    };
    const Row rows[] = {
        {"call and fire", {SF_DISPATCHER_CALL, SF_FIRE}, 0, 0},
        {"no link beats a call", {}, 0x2000, 9},
        {"no information", {}, 0x1000, 9},
        {"only main drive on", {SF_MAIN_DRIVE_ON}, 0, 11},
        {"only call from the machine room", {SF_DISPATCHER_CALL_MR}, 0, 11},
        {"statistics bits", {SF_STAT_LOW_BIT, SF_STAT_HIGH_BIT}, 0, 11},
        {"shaft intrusion and door open", {SF_SHAFT_INTRUSION, SF_CAR_DOOR_OPEN}, 0, 3},
        {"key without a number", {SF_SERVICE_KEY}, 0, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Network net;
        net.Lift().m_Type = 11;
        SetState(net.Lift(), row.flags, row.extra);
        EXPECT_EQ(net.Par().GetTopStateClass(), row.expected);
    }
}

TEST(StateClass, InformationFlagsOfALongState)
{
    Network net;
    net.Lift().m_Type = 11;
    // Eight flag bytes: flag 26 is bit 2 of byte 4.
    net.Par().ApplyState(UnitPack(25, 0, {0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0}).m_State);
    EXPECT_EQ(net.Par().GetTopStateClass(), 10);
}

TEST(StateClass, NoStateYetIsNothingWhateverTheFlags)
{
    Network net;
    net.Lift().Current().SetFromReply(std::vector<std::uint8_t>{0, 0x10, 0, 0, 0, 0x20});
    EXPECT_TRUE(net.Lift().Current().Test(SF_DISPATCHER_CALL));
    EXPECT_EQ(net.Par().GetTopStateClass(), 11);
}

TEST(StateClass, ServiceKeyClassFollowsKeyAndStationData)
{
    Network net;
    CParDev& par = net.Par();
    EXPECT_EQ(par.GetStateClass(SF_SERVICE_KEY), 11);
    net.Lift().m_Unit.station.code = 5;
    EXPECT_EQ(par.GetStateClass(SF_SERVICE_KEY), 2);
    net.Lift().m_Unit.station.messageClass = 1;
    EXPECT_EQ(par.GetStateClass(SF_SERVICE_KEY), 10);
    EXPECT_EQ(par.GetStateClass(42), 11);
}

TEST(StateClass, AlarmLevelAndQuiet)
{
    Network net;
    net.Lift().m_Type = 4;
    SetState(net.Lift(), {4, 14, 35});
    EXPECT_EQ(net.Par().GetAlarmLevel(), 10);
    EXPECT_FALSE(net.Par().IsQuiet());
    SetState(net.Lift(), {SF_CAR_DOOR_OPEN});
    EXPECT_TRUE(net.Par().IsQuiet());
    net.Lift().m_Unit.car.noVoltage = true;
    EXPECT_FALSE(net.Par().IsQuiet());

    // Extended format: no voltage, the station message and the link flag decide.
    net.Lift().m_Unit.car.noVoltage = false;
    net.Lift().m_Unit.format = 1;
    SetState(net.Lift(), {4});
    EXPECT_TRUE(net.Par().IsQuiet());
    net.Lift().m_Unit.car.stationFlag = true;
    EXPECT_FALSE(net.Par().IsQuiet());
}

TEST(StateText, ServiceKeyTexts)
{
    struct Row {
        const char* name;
        int key;
        int station0;
        const char* expected;
    };
    const Row rows[] = {
        {"service tool", 21587, 0, "Подключен Service Tool"},
        {"remote terminal", 65520, 0, "Режим <Удаленного терминала>"},
        {"station message", 0xFF05, 0, "Сообщение 5 станции управления"},
        {"station data", 0, 7, "Сообщение 7:0A0B станции управления"},
        {"key number", 1234, 0, "Вставлен СК 1234"},
        {"waiting", 0, 0, "Ожидание номера СК или данных станции"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Network net;
        net.Lift().m_Unit.station.code = static_cast<std::uint16_t>(row.key);
        net.Lift().m_Unit.station.messageClass = row.station0;
        net.Lift().m_Unit.station.sub = 0x0A;
        net.Lift().m_Unit.station.value = 0x0B;
        EXPECT_EQ(net.Par().GetStateText(SF_SERVICE_KEY), row.expected);
    }
}

TEST(StateText, NamesAndKindDependentTexts)
{
    Network net;
    EXPECT_EQ(net.Par().GetStateText(SF_FIRE), "Пожарная опасность");
    EXPECT_EQ(net.Par().GetStateText(SF_SHAFT_DOOR_OPEN), "Не закрыта дверь шахты по УБ");
    net.Lift().m_Type = 8;
    EXPECT_EQ(net.Par().GetStateText(SF_SHAFT_DOOR_OPEN), "Отсутствует обмен с MCS");
    EXPECT_EQ(GetStateName(SF_NO_LINK), "Нет связи");
    EXPECT_EQ(StateNameId(42), 0);
    EXPECT_EQ(GetStateName(42), "");
}

TEST(StateText, DeviceKindTexts)
{
    struct Row {
        int kind;
        int subtype;
        const char* expected;
    };
    const Row rows[] = {
        {11, 40, "ЛБ Мирал"}, {5, 0, ""}, {16, 3, "ИТ"}, {8, 7, "ЛБ Кавро ШУЛК ПКЛ32"}, {12, 4, "ЛБ Гарна ОТИС"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind * 100 + row.subtype);
        Network net;
        net.Lift().m_Type = row.kind;
        net.Lift().m_SubType = row.subtype;
        EXPECT_EQ(GetDeviceKindText(net.Lift()), row.expected);
    }
}

TEST(LiftCounters, CountByTopClass)
{
    Network net;
    CPocketaDev& lift = net.Lift();
    CPocketaDev& unit = *net.model.FindDevice(5, 3, 2, 9);
    CPocketaDev& hidden = *net.model.FindDevice(6, 1, 0, 1);
    lift.m_Type = unit.m_Type = hidden.m_Type = 4;

    EXPECT_EQ(net.model.CountLifts(), (LiftCounters{3, 0, 0, 3}));
    net.model.ApplyPack(Received(StatePack({SF_DISPATCHER_CALL})));
    net.model.ApplyPack(Received(StatePack({SF_UB_SENSOR_FAILED}, 0, 3, 2, 9)));
    EXPECT_EQ(net.model.CountLifts(), (LiftCounters{3, 0, 1, 1})) << "class 8 alone is not faulty";
    net.model.ApplyPack(Received(StatePack({SF_UB_SENSOR_FAILED, SF_UB_FAULT}, 0, 3, 2, 9)));
    net.model.ApplyPack(Received(StatePack({}, 0x2000, 1, 0, 1), 6));
    EXPECT_EQ(net.model.CountLifts(), (LiftCounters{3, 2, 1, 0})) << "no link counts as faulty";
}

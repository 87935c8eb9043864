// Dictionaries of the SODIMAS, MEL SUL1, LG DI, LG DSS, AXEL, ELEX and OLIMP stations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kSodimas = 7;
constexpr int kMelSul1 = 8;
constexpr int kLgDi = 9;
constexpr int kLgDss = 10;
constexpr int kAxel = 11;
constexpr int kElex = 12;
constexpr int kOlimp = 15;

std::string LeftAligned3(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%-3d", n);
    return buf;
}

// ---------------------------------------------------------------------------------------
// Row counts per dictionary and per kind.

TEST(SodimasToOlimpDictionaries, RowCountsPerKind)
{
    const KindCountCase cases[] = {
        {"sodimas", kSodimas, {.rows = 45, .code = 45}},
        {"mel_sul1", kMelSul1, {.rows = 37, .code = 37}},
        {"lg_di", kLgDi, {.rows = 257, .code = 257}},
        {"lg_dss", kLgDss, {.rows = 257, .code = 257}},
        {"axel", kAxel, {.rows = 68, .code = 68}},
        {"elex", kElex, {.rows = 28, .code = 28}},
        {"olimp", kOlimp, {.rows = 17, .code = 2, .single = {0, 15}}},
    };
    for (const KindCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectKindCounts(Dictionary(c.key), c.counts);
    }
}

TEST(SodimasToOlimpDictionaries, StartWithServiceToolAndHoldOneRowPerCode)
{
    for (int key : {kSodimas, kMelSul1, kLgDi, kLgDss, kAxel, kElex, kOlimp}) {
        SCOPED_TRACE(key);
        const StationDictionary& d = Dictionary(key);
        ASSERT_FALSE(d.messages.empty());
        EXPECT_EQ(d.messages.front().code, 0x5453);
        EXPECT_EQ(CodeLine(key, 0x5453), "SVT - Подключен Service Tool");
        std::set<int> codes;
        std::set<int> values;
        for (const StationMessage& m : d.messages) {
            if (m.kind == 0) {
                EXPECT_TRUE(codes.insert(m.code).second) << "code " << m.code << " twice";
            } else {
                EXPECT_TRUE(values.insert(m.lo).second) << "value " << m.lo << " twice";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Lookups by event code, with the exact display line.

TEST(SodimasToOlimpDictionaries, CodeLookupLines)
{
    const CodeLineCase cases[] = {
        // SODIMAS: French texts among the Russian, the fire row before the RTM row.
        {"sodimas_first", kSodimas, 0xFF00, "0 - коррекционный пробег"},
        {"sodimas_french", kSodimas, 0xFF04, "4 - Ordre des phases"},
        {"sodimas_grave_accent", kSodimas, 0xFF19, "25 - Tension trop basse a l`arret"},
        {"sodimas_latin_a", kSodimas, 0xFF1F, "31 - заедание при закрытии двери A"},
        {"sodimas_cyrillic_ve", kSodimas, 0xFF20, "32 - заедание при закрытии двери \u0412"},
        {"sodimas_last_numbered", kSodimas, 0xFF29, "41 - неисправность выравнивания уровней"},
        {"sodimas_fire", kSodimas, 0xFFF6, "246 - пожарная опасность"},
        {"sodimas_rtm", kSodimas, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"sodimas_gap_after_41", kSodimas, 0xFF2A, nullptr},
        {"sodimas_gap_before_fire", kSodimas, 0xFFF5, nullptr},
        // MEL SUL1: quotes that belong to the text, double blanks kept.
        {"mel_first", kMelSul1, 0xFF21, "33 - Открыта дверь шахты, кабина не в точной остановке"},
        {"mel_gap", kMelSul1, 0xFF22, nullptr},
        {"mel_nested_quotes", kMelSul1, 0xFF26, "38 - \"\"Залипание\" кнопки ПВ\""},
        {"mel_quotes", kMelSul1, 0xFF28, "40 - \"Перемычка в цепи \"Двери\"\""},
        {"mel_double_blank", kMelSul1, 0xFF32, "50 - Превышено  время схода кабины с точной остановки"},
        {"mel_safety_chain", kMelSul1, 0xFF39, "57 - \"Обрыв цепи \"Безопасность\", начиная с ВК\""},
        {"mel_fire", kMelSul1, 0xFFF6, "246 - Пожарная опасность"},
        {"mel_rtm", kMelSul1, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"mel_below_range", kMelSul1, 0xFF20, nullptr},
        // LG DI.
        {"lgdi_no_fault", kLgDi, 0xFF00, "0  NOR - Неисправность отсутствует"},
        {"lgdi_interrupt", kLgDi, 0xFF0A, "10 ERR-INT - Возникновение ошибки вектора прерывания"},
        {"lgdi_reserved_empty_text", kLgDi, 0xFF0F, "15 Reserv - "},
        {"lgdi_reserved_three_digits", kLgDi, 0xFF8B, "139Reserv - "},
        {"lgdi_error_61", kLgDi, 0xFF3D, "61 ERR-INV-SPEC-COM - Ошибка 61"},
        {"lgdi_board_1", kLgDi, 0xFF50, "80 ERR-10-BOARD-1 - Ненормальность сигнала ввода гнезда №1 (DOR-200 PCB)"},
        {"lgdi_board_4", kLgDi, 0xFF53, "83 ERR-10-BOARD-4 - Ненормальность сигнала ввода гнезда №4 (DOR-200 PCB)"},
        {"lgdi_sds1d_on", kLgDi, 0xFF64, "100ERR-SDS1D-ON - Ненормальность включения устройства системы SD1D"},
        {"lgdi_sds1u_on", kLgDi, 0xFF6B, "107ERR-SDS1U-ON - Ненормальность включения устройства системы SD1U"},
        {"lgdi_sds7u_on", kLgDi, 0xFF71, "113ERR-SDS7U-ON - Ненормальность включения устройства системы SD7U"},
        {"lgdi_motor_fan_empty", kLgDi, 0xFF83, "131ERR-MOTOR-FAN-OC - "},
        {"lgdi_sds1d_os", kLgDi, 0xFF96, "150ERR-SDS1D-OS - Обнаружение превышения скорости устройства системы SD1D"},
        {"lgdi_sds7u_os", kLgDi, 0xFFA3, "163ERR-SDS7U-OS - Обнаружение превышения скорости устройства системы SD7U"},
        {"lgdi_other_lift_1", kLgDi, 0xFFD3, "211ERR-OTHER-MAIN-1 - Поломка другого лифта (1)"},
        {"lgdi_other_lift_4", kLgDi, 0xFFD6, "214ERR-OTHER-MAIN-4 - Поломка другого лифта (4)"},
        {"lgdi_repeater_1", kLgDi, 0xFFD9, "217ERR-SIDE-MASTER-1 - Поломка ретранслятора (1)"},
        {"lgdi_repeater_6", kLgDi, 0xFFDE, "222ERR-SIDE-MASTER-6 - Поломка ретранслятора (6)"},
        {"lgdi_hall_row_1", kLgDi, 0xFFE1, "225ERR-SLDE-1-HALL - Общая поломка 1 ряда посадочной площадки"},
        {"lgdi_hall_row_6", kLgDi, 0xFFE6, "230ERR-SLDE-6-HALL - Общая поломка 6 ряда посадочной площадки"},
        {"lgdi_vmd_1", kLgDi, 0xFFE7, "231ERR-SLDE-1-VMD - Поломка устройства VMD 1"},
        {"lgdi_vmd_6", kLgDi, 0xFFEC, "236ERR-SLDE-6-VMD - Поломка устройства VMD 6"},
        {"lgdi_rtm_guillemets", kLgDi, 0xFFF0, "RTM - Режим «Удаленного терминала»"},
        {"lgdi_shaft_access_240", kLgDi, 0xFFF5, "240ERR-ACC - Проникновение в шахту"},
        {"lgdi_mode_fire", kLgDi, 0xFFF6, "Режим - Пожарная опасность"},
        {"lgdi_mode_inspection", kLgDi, 0xFFF7, "Режим - Ревизия"},
        {"lgdi_mode_correction", kLgDi, 0xFFF8, "Режим - Корректировочный рейс"},
        {"lgdi_mode_attendant", kLgDi, 0xFFF9, "Режим - С проводником"},
        {"lgdi_mode_seismic", kLgDi, 0xFFFA, "Режим - Сейсмическая опасность"},
        {"lgdi_last_reserved", kLgDi, 0xFFFF, "255Reserv - "},
        {"lgdi_below_range", kLgDi, 0xFEFF, nullptr},
        {"lgdi_service_key", kLgDi, 0x0001, nullptr},
        {"lgdi_next_to_svt", kLgDi, 0x5454, nullptr},
        // LG DSS.
        {"lgdss_system_check", kLgDss, 0xFF00, "System Check - Проверка системы"},
        {"lgdss_tuning_standby", kLgDss, 0xFF15, "Auto tuning StandBy - Автонастройка ожидание"},
        {"lgdss_tuning_phase_3", kLgDss, 0xFF18, "Auto tuning Phase 3 - Автонастройка фаза 3"},
        {"lgdss_tuning_waiting", kLgDss, 0xFF19, "Auto tuning Waiting - Автонастройка ожидание"},
        {"lgdss_tuning_done", kLgDss, 0xFF1A, "Completed Auto Tuning - Автонастройка окончена"},
        {"lgdss_tuning_ready", kLgDss, 0xFF1B, "Ready for Auto Tuning - Готовность к автонастройке"},
        {"lgdss_tuning_failed", kLgDss, 0xFF1C, "Failed Auto Tuning - Ошибка автонастройки"},
        {"lgdss_processing_29", kLgDss, 0xFF1D, "Processing for №29 - "},
        {"lgdss_processing_30", kLgDss, 0xFF1E, "Processing for №30 - "},
        {"lgdss_door_switch", kLgDss, 0xFF1F, "1  NON OFF DOOR SW - Выключатель двери не выключен"},
        {"lgdss_floor_error_pe", kLgDss, 0xFF38, "26 FLOOR ERROR PE - Ошибочная позиция этажа"},
        {"lgdss_floor_error_fc", kLgDss, 0xFF3E, "32 FLOOR ERROR FC - Ошибочная позиция этажа"},
        {"lgdss_fault_129", kLgDss, 0xFF81, "99 FAULT 129 - Не определен"},
        {"lgdss_fault_130", kLgDss, 0xFF82, "100FAULT 130 - Не определен"},
        {"lgdss_lock_failed", kLgDss, 0xFF96, "Lock Failed - Ошибка блокировки"},
        {"lgdss_fault_151", kLgDss, 0xFF97, "Fault 151 - "},
        {"lgdss_fault_159", kLgDss, 0xFF9F, "Fault 159 - "},
        {"lgdss_fault_163", kLgDss, 0xFFA3, "Fault 163 - "},
        {"lgdss_fault_170", kLgDss, 0xFFAA, "Fault 170 - "},
        {"lgdss_shaft_access_161", kLgDss, 0xFFA1, "161ERR-ACC - Проникновение в шахту"},
        {"lgdss_lock_standby", kLgDss, 0xFFAB, "Lock StandBy - Автонастройка ожидание"},
        {"lgdss_second_lock_failed", kLgDss, 0xFFAF, "Lock Failed - Автонастройка ожидание"},
        {"lgdss_failed_lock", kLgDss, 0xFFB2, "Failed Lock - Ошибка автонастройки"},
        {"lgdss_fire_control", kLgDss, 0xFFB6, "Fire Control - Пожарная опасность"},
        {"lgdss_dispersion", kLgDss, 0xFFC0, "Dispersion - "},
        {"lgdss_empty_row", kLgDss, 0xFFC9, ""},
        {"lgdss_seismic_very_low", kLgDss, 0xFFD5, "GCU Seismic Control - Очень слабый сигнал сейсмической опасности"},
        {"lgdss_seismic_low", kLgDss, 0xFFD6, "GCU Seismic Control - Слабый сигнал сейсмической опасности"},
        {"lgdss_seismic_high", kLgDss, 0xFFD7, "GCU Seismic Control - Сильный сигнал сейсмической опасности"},
        {"lgdss_dispersed", kLgDss, 0xFFDD, "GCU Dispersed - "},
        {"lgdss_mcu_4", kLgDss, 0xFFE2, "MCU-4 - "},
        {"lgdss_rtm_guillemets", kLgDss, 0xFFF0, "RTM - Режим «Удаленного терминала»"},
        {"lgdss_mode_fire", kLgDss, 0xFFF6, "Режим - Пожарная опасность"},
        {"lgdss_mode_seismic", kLgDss, 0xFFFA, "Режим - Сейсмическая опасность"},
        {"lgdss_last_empty", kLgDss, 0xFFFF, ""},
        {"lgdss_below_range", kLgDss, 0xFEFF, nullptr},
        // AXEL.
        {"axel_floor_0", kAxel, 0xFF00, "0 - Разомкнута цепь системы безопасности (вход SC3) на 0-м этаже"},
        {"axel_floor_31", kAxel, 0xFF1F, "31 - Разомкнута цепь системы безопасности (вход SC3) на 31-м этаже"},
        {"axel_gap_32", kAxel, 0xFF20, nullptr},
        {"axel_gap_40", kAxel, 0xFF28, nullptr},
        {"axel_direction_sensors", kAxel, 0xFF29,
         "41 - Контакты бистабильных датчиков смены направления IRD или IRU постоянно "
         "разомкнуты или повреждены кабели"},
        {"axel_password", kAxel, 0xFF39, "57 - Повторный ввод пароля"},
        {"axel_reprogram", kAxel, 0xFF3A, "58 - Запрограммируте память заново"},
        {"axel_gap_61", kAxel, 0xFF3D, nullptr},
        {"axel_gap_69", kAxel, 0xFF45, nullptr},
        {"axel_wrong_direction", kAxel, 0xFF54,
         "84 - Движение в направлении противоположном заданному или неправильное подключение "
         "датчиков IRD и IRS"},
        {"axel_gap_85", kAxel, 0xFF55, nullptr},
        {"axel_fire", kAxel, 0xFFF6, "246 - Пожарная опасность"},
        {"axel_inspection", kAxel, 0xFFF7, "247 - Ревизия"},
        {"axel_rtm", kAxel, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        // ELEX.
        {"elex_first", kElex, 0xFF46, "70 - Контакторы дефектные при отправке"},
        {"elex_cyrillic_cc", kElex, 0xFF54, "84 - Отсутствие СС (постоянного тока)"},
        {"elex_gap_92", kElex, 0xFF5C, nullptr},
        {"elex_last", kElex, 0xFF63, "99 - Ревизия"},
        {"elex_rtm", kElex, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"elex_no_fire_row", kElex, 0xFFF6, nullptr},
        // OLIMP: code rows are only its two special rows.
        {"olimp_rtm", kOlimp, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"olimp_numbered_code", kOlimp, 0xFF09, nullptr},
        {"olimp_code_zero", kOlimp, 0x0000, nullptr},
    };
    ExpectCodeLines(cases);
}

TEST(SodimasToOlimpDictionaries, CodeRowPrintsNoValue)
{
    const StationMessage* row = FindMessageByCode(SharedCatalog(), kSodimas, 0xFF03);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(FormatStationMessage(0, *row), "3 - перегрузка");
    EXPECT_EQ(FormatStationMessage(77, *row), "3 - перегрузка");
}

// ---------------------------------------------------------------------------------------
// Structured lookups.

TEST(SodimasToOlimpDictionaries, StructuredLookupLines)
{
    const StructuredLineCase cases[] = {
        {"olimp_first", kOlimp, 1, 0, 1, "ACC - Проникновение в щахту"},
        {"olimp_fire", kOlimp, 1, 0, 3, "EFO - Пожарная опасность"},
        {"olimp_phases", kOlimp, 1, 0, 5, "KF - Ошибка чередования фаз или пропадание одной из фаз пит.напряжения"},
        {"olimp_brake_current", kOlimp, 1, 0, 9, "IBRK - Отсутствие тока тормоза при движении"},
        {"olimp_vf", kOlimp, 1, 0, 12, "VF - Привод не готов (только для привода VF)"},
        {"olimp_last", kOlimp, 1, 0, 15, "DW - Не закрыты ДШ"},
        {"olimp_value_0", kOlimp, 1, 0, 0, nullptr},
        {"olimp_value_16", kOlimp, 1, 0, 16, nullptr},
        {"olimp_sub_1", kOlimp, 1, 1, 9, nullptr},
        {"olimp_class_2", kOlimp, 2, 0, 9, nullptr},
        {"olimp_class_0", kOlimp, 0, 0, 9, nullptr},
        {"sodimas_class_1", kSodimas, 1, 0, 1, nullptr},
        {"mel_class_1", kMelSul1, 1, 0, 33, nullptr},
        {"lgdi_class_1", kLgDi, 1, 0, 0, nullptr},
        {"lgdss_class_1", kLgDss, 1, 0, 0, nullptr},
        {"axel_class_2", kAxel, 2, 0, 0, nullptr},
        {"elex_class_5", kElex, 5, 0, 70, nullptr},
    };
    ExpectStructuredLines(cases);
}

TEST(SodimasToOlimpDictionaries, ClassRequestOnCodeDictionariesFindsNothing)
{
    ExpectNoStructuredRows({kSodimas, kMelSul1, kLgDi, kLgDss, kAxel, kElex}, 1, 5, {0, 0xFF},
                           {0, 1, 0x46, 0xF0, 0xFF});
}

TEST(SodimasToOlimpDictionaries, OlimpRowsAreClassOneSubZeroValuesOneToFifteen)
{
    const StationDictionary& d = Dictionary(kOlimp);
    ASSERT_EQ(d.messages.size(), 17u);
    EXPECT_EQ(d.messages[0].code, 0x5453);
    EXPECT_EQ(d.messages[1].code, 0xFFF0);
    for (size_t i = 2; i < d.messages.size(); ++i) {
        const StationMessage& m = d.messages[i];
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(m.kind, 1);
        EXPECT_EQ(m.sub, 0);
        EXPECT_EQ(m.lo, static_cast<int>(i) - 1);
        EXPECT_EQ(m.hi, m.lo);
        EXPECT_EQ(m.code, 0);
        EXPECT_FALSE(m.mnemonic.empty());
        EXPECT_FALSE(m.text.empty());
    }
}

// ---------------------------------------------------------------------------------------
// Mnemonic rules and the shape of each dictionary.

// Positions 2 to n-1 are named by the decimal low byte of their code; the last is RTM.
TEST(SodimasToOlimpDictionaries, NumberedMnemonicsAreTheLowByte)
{
    for (int key : {kSodimas, kMelSul1, kAxel, kElex}) {
        SCOPED_TRACE(key);
        const StationDictionary& d = Dictionary(key);
        ASSERT_GE(d.messages.size(), 3u);
        for (size_t i = 1; i + 1 < d.messages.size(); ++i) {
            const StationMessage& m = d.messages[i];
            SCOPED_TRACE(m.code);
            EXPECT_GE(m.code, 0xFF00);
            EXPECT_NE(m.code, 0xFFF0);
            EXPECT_EQ(m.mnemonic, std::to_string(m.code & 0xFF));
            EXPECT_FALSE(m.text.empty());
        }
        EXPECT_EQ(d.messages.back().code, 0xFFF0);
        EXPECT_EQ(d.messages.back().mnemonic, "RTM");
    }
}

TEST(SodimasToOlimpDictionaries, SodimasHoldsFireBeforeRtm)
{
    const StationDictionary& d = Dictionary(kSodimas);
    ASSERT_EQ(d.messages.size(), 45u);
    for (size_t i = 1; i <= 42; ++i)
        EXPECT_EQ(d.messages[i].code, 0xFF00 + int(i) - 1);
    EXPECT_EQ(d.messages[43].code, 0xFFF6);
    EXPECT_EQ(d.messages[44].code, 0xFFF0);
}

TEST(SodimasToOlimpDictionaries, AxelSafetyChainRowsNameTheirFloor)
{
    for (int floor = 0; floor <= 31; ++floor) {
        SCOPED_TRACE(floor);
        const std::string n = std::to_string(floor);
        EXPECT_EQ(CodeLine(kAxel, uint16_t(0xFF00 + floor)),
                  n + " - Разомкнута цепь системы безопасности (вход SC3) на " + n + "-м этаже");
    }
}

TEST(SodimasToOlimpDictionaries, AxelAndElexHoldExactlyTheirCodes)
{
    std::vector<int> axel;
    for (int c = 0xFF00; c <= 0xFF1F; ++c)
        axel.push_back(c);
    for (int c = 0xFF29; c <= 0xFF3C; ++c)
        axel.push_back(c);
    for (int c = 0xFF3E; c <= 0xFF44; ++c)
        axel.push_back(c);
    for (int c = 0xFF50; c <= 0xFF54; ++c)
        axel.push_back(c);
    axel.insert(axel.end(), {0xFFF6, 0xFFF7, 0xFFF0});
    const std::vector<int> elex = {0xFF46, 0xFF47, 0xFF48, 0xFF49, 0xFF4A, 0xFF4B, 0xFF4C, 0xFF4D, 0xFF4E,
                                   0xFF4F, 0xFF50, 0xFF51, 0xFF52, 0xFF53, 0xFF54, 0xFF55, 0xFF56, 0xFF57,
                                   0xFF58, 0xFF59, 0xFF5A, 0xFF5B, 0xFF5D, 0xFF5F, 0xFF61, 0xFF63, 0xFFF0};
    const std::vector<int> mel = {0xFF21, 0xFF23, 0xFF24, 0xFF26, 0xFF27, 0xFF28, 0xFF29, 0xFF2A, 0xFF2B,
                                  0xFF2C, 0xFF2D, 0xFF2F, 0xFF30, 0xFF31, 0xFF32, 0xFF34, 0xFF35, 0xFF36,
                                  0xFF37, 0xFF38, 0xFF39, 0xFF3A, 0xFF3B, 0xFF3C, 0xFF3E, 0xFF3F, 0xFF4D,
                                  0xFF50, 0xFF51, 0xFF52, 0xFF54, 0xFF56, 0xFF57, 0xFF58, 0xFFF6, 0xFFF0};
    const struct {
        const char* name;
        int key;
        const std::vector<int>& codes;
    } cases[] = {{"axel", kAxel, axel}, {"elex", kElex, elex}, {"mel_sul1", kMelSul1, mel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> expected = {0x5453};
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_EQ(RowCodes(Dictionary(c.key)), expected);
    }
}

// Both LG dictionaries: the SVT row, then every code from 0xFF00 to 0xFFFF in order.
TEST(SodimasToOlimpDictionaries, LgDictionariesCoverEveryStationMessageNumber)
{
    for (int key : {kLgDi, kLgDss}) {
        SCOPED_TRACE(key);
        const StationDictionary& d = Dictionary(key);
        ASSERT_EQ(d.messages.size(), 257u);
        EXPECT_EQ(d.messages[0].code, 0x5453);
        for (int n = 0; n <= 0xFF; ++n) {
            EXPECT_EQ(d.messages[size_t(n) + 1].code, 0xFF00 + n);
            EXPECT_NE(FindMessageByCode(SharedCatalog(), key, uint16_t(0xFF00 + n)), nullptr);
        }
        EXPECT_EQ(d.messages[241].mnemonic, "RTM"); // position 242
    }
}

// The low byte left-aligned in three characters, then the row's name.
TEST(SodimasToOlimpDictionaries, LgDiMnemonicsFollowTheNumberRule)
{
    const StationDictionary& d = Dictionary(kLgDi);
    size_t reserved = 0;
    for (const StationMessage& m : d.messages) {
        if (m.code == 0x5453 || m.code == 0xFFF0 || (m.code >= 0xFFF5 && m.code <= 0xFFFA))
            continue;
        SCOPED_TRACE(m.mnemonic);
        const int number = m.code & 0xFF;
        ASSERT_GT(m.mnemonic.size(), 3u);
        EXPECT_EQ(m.mnemonic.substr(0, 3), LeftAligned3(number));
        EXPECT_NE(m.mnemonic[3], ' ');
        if (m.mnemonic.substr(3) == "Reserv") {
            ++reserved;
            EXPECT_EQ(m.text, "");
        }
    }
    EXPECT_EQ(reserved, 43u);
}

TEST(SodimasToOlimpDictionaries, LgDssMnemonicBlocks)
{
    for (int c = 0xFF1F; c <= 0xFF93; ++c) {
        const StationMessage* m = FindMessageByCode(SharedCatalog(), kLgDss, uint16_t(c));
        ASSERT_NE(m, nullptr);
        SCOPED_TRACE(m->mnemonic);
        ASSERT_GT(m->mnemonic.size(), 3u);
        EXPECT_EQ(m->mnemonic.substr(0, 3), LeftAligned3((c & 0xFF) - 30));
    }
    EXPECT_EQ(FindMessageByCode(SharedCatalog(), kLgDss, 0xFF58)->mnemonic, "58 CMMUNICATIOON GCU");
    EXPECT_EQ(FindMessageByCode(SharedCatalog(), kLgDss, 0xFF93)->mnemonic, "117OVER CURRENT W");
    const std::pair<int, const char*> numbered[] = {
        {0xFFA0, "160MOTOR OVER HEAT"}, {0xFFA1, "161ERR-ACC"}, {0xFFA2, "162SOLENOID ERROR"}};
    for (const auto& [code, mnemonic] : numbered) {
        EXPECT_EQ(FindMessageByCode(SharedCatalog(), kLgDss, uint16_t(code))->mnemonic, mnemonic);
    }
    for (int c = 0xFF97; c <= 0xFFAA; ++c) {
        if (c >= 0xFFA0 && c <= 0xFFA2)
            continue;
        SCOPED_TRACE(c);
        const StationMessage* m = FindMessageByCode(SharedCatalog(), kLgDss, uint16_t(c));
        EXPECT_EQ(m->mnemonic, "Fault " + std::to_string(c & 0xFF));
        EXPECT_EQ(m->text, "");
    }
}

// Empty texts stand only where the station has none; every other row says something.
TEST(SodimasToOlimpDictionaries, EmptyTextsOnlyWhereTheStationHasNone)
{
    std::set<int> lgDiEmpty = {0xFF83};
    for (const StationMessage& m : Dictionary(kLgDi).messages) {
        if (m.mnemonic.size() > 3 && m.mnemonic.substr(3) == "Reserv")
            lgDiEmpty.insert(m.code);
    }
    std::set<int> lgDssEmpty = {0xFF1D, 0xFF1E, 0xFFC0};
    for (int c = 0xFF97; c <= 0xFF9F; ++c)
        lgDssEmpty.insert(c);
    for (int c = 0xFFA3; c <= 0xFFAA; ++c)
        lgDssEmpty.insert(c);
    for (int c = 0xFFDD; c <= 0xFFE2; ++c)
        lgDssEmpty.insert(c);
    std::set<int> lgDssNoMnemonic;
    for (int c = 0xFFC9; c <= 0xFFCF; ++c)
        lgDssNoMnemonic.insert(c);
    for (int c = 0xFFE3; c <= 0xFFEF; ++c)
        lgDssNoMnemonic.insert(c);
    for (int c = 0xFFF1; c <= 0xFFF5; ++c)
        lgDssNoMnemonic.insert(c);
    for (int c = 0xFFFB; c <= 0xFFFF; ++c)
        lgDssNoMnemonic.insert(c);
    ASSERT_EQ(lgDssNoMnemonic.size(), 30u);
    lgDssEmpty.insert(lgDssNoMnemonic.begin(), lgDssNoMnemonic.end());

    const struct {
        const char* name;
        int key;
        std::set<int> emptyText;
    } cases[] = {
        {"sodimas", kSodimas, {}},      {"mel_sul1", kMelSul1, {}}, {"lg_di", kLgDi, lgDiEmpty},
        {"lg_dss", kLgDss, lgDssEmpty}, {"axel", kAxel, {}},        {"elex", kElex, {}},
        {"olimp", kOlimp, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> empty;
        std::set<int> noMnemonic;
        for (const StationMessage& m : Dictionary(c.key).messages) {
            if (m.text.empty())
                empty.insert(m.kind == 0 ? m.code : m.lo);
            if (m.mnemonic.empty())
                noMnemonic.insert(m.code);
        }
        EXPECT_EQ(empty, c.emptyText);
        EXPECT_EQ(noMnemonic, c.key == kLgDss ? lgDssNoMnemonic : std::set<int>{});
    }
}

} // namespace

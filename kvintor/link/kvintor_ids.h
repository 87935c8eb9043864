#pragma once

// Ids of Kvintor's strings (resources/strings/kvintor.txt holds the texts). Append only: the
// resource library serves the same ids.

namespace kvintor_ids {

inline constexpr int kOutputThreadFailed = 4200; // "Ошибка при запуске потока вывода в порт"
inline constexpr int kInputThreadFailed = 4201; // "Ошибка при запуске потока чтения из порта"
inline constexpr int kBadPacket = 4312;       // "Ошибочный пакет -"
inline constexpr int kBadCrc = 4313;          // "Ошибочная контрольная сумма -"
inline constexpr int kSendFailure = 4314;     // "Не удалось вывести в Com порт -"
inline constexpr int kNoticeLine = 4315;      // "УМ %d слот %d - оповещение %d"
inline constexpr int kThreadNotEnding = 4316; // " - поток не завершается"
inline constexpr int kPortOpenFailed = 4326;  // "Ошибка при открытии порта " + name
inline constexpr int kGivenUp = 4333;         // "Станция %d не подтвердила кадр -" + dump
inline constexpr int kLinesEmulated = 4334; // + port name
inline constexpr int kLinesReal = 4335;     // + port name
inline constexpr int kSaveAndRestart = 4336;
inline constexpr int kControlRoom = 41126;    // "Диспетчерская"

} // namespace kvintor_ids

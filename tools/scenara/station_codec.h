#pragma once

// The station's key exchange on the lift bus: key codes packed into data sextets, the
// station's display unpacked from its answer, and its identification.
//
//   identify   58/0  kind 8   no data                  no tail
//   keys       58/14 kind 8   the keys, 3 bytes to 4   tail 65
//   keep-alive 58/14 kind 60  no data                  tail 65
//   leave      58/14 kind 8   2F 03 00 00 (key 0xEF)   tail 0
// The display comes as 25/26 sub-command 14 in exactly 54 sextets: 44 data sextets give 33
// bytes, the first 32 are the display (two rows of 16).

#include "core/bus/pack.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenara {

inline constexpr PackCommand kStationCommand = PackCommand::DeviceRequest;
inline constexpr int kIdentifySub = 0;
inline constexpr int kKeysSub = 14;
inline constexpr int kKindRequest = 8;
inline constexpr int kKindKeepAlive = 60;
inline constexpr int kKeysTail = 65;
inline constexpr int kLeaveTail = 0;
inline constexpr std::uint8_t kLeaveKey = 0xEF;
inline constexpr int kDisplayPackLength = 54;
inline constexpr std::size_t kDisplayLength = 32;
inline constexpr char kNoDisplay[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"; // before the first display
inline constexpr int kFlagMecs = 0x01;                                   // identification flags bit 0

// The key bytes (windows-1251, at most 6) as data sextets: groups of 3 padded with zeros,
// 4 sextets each; no keys, no sextets.
std::vector<std::uint8_t> PackKeys(std::string_view keys);

// The 32 display bytes of a display answer (command 25 or 26, sub-command 14, 54 sextets);
// nullopt for any other pack. A zero byte reads as a blank, so every display keeps its 32
// positions in matching, logs and the output file.
std::optional<std::string> UnpackDisplay(const CPack& pack);

struct StationIdentity {
    int type = 0;
    int subtype = 0;
    int flags = 0; // bit 0: the station speaks MECS
};

// From an identification answer (command 25 or 26, sub-command 0).
StationIdentity DecodeIdentity(const CPack& pack) noexcept;

// Types 7 to 10 that report subtype 0 are asked again.
constexpr bool AskIdentityAgain(const StationIdentity& id) noexcept
{
    return id.type >= 7 && id.type <= 10 && id.subtype == 0;
}

// Keys as a log shows them: windows-1251 to UTF-8, CR written as the two characters "\r".
std::string KeysForLog(std::string_view keys);
// A display (or any station text) as a log shows it: windows-1251 to UTF-8.
std::string DisplayForLog(std::string_view display);

} // namespace scenara

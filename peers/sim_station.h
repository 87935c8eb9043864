#pragma once

// A simulated lift control station that speaks the MECS key protocol: it answers the
// identification (with or without the MECS flag, or not at all), takes key requests and
// answers each with its display (26/14, 54 sextets), hears keep-alives and the leave request.
//
// Its display is a menu: the main display, and, when it has permission rows, a permission
// editor entered with the key 'P' and left with 'Q' or the leave request. The editor shows
// one floor a display, "at CUDE CUDE    NN>oudz vvvvvvvv":
//   columns 16-17 the floor index, 18 '>' while nothing is being edited, 19-22 the flags
//   (orders, calls up, calls down, none), 24-31 the value.
// Keys typed in one request: four '0'/'1' characters edit the flags, any other text edits the
// value (right-aligned); Enter ("\r") stores the edit, '>' and '<' go to the next and the
// previous floor (dropping an edit not stored).

#include "core/bus/pack.h"
#include "peers/sim_devices.h"
#include "platform/clock.h"

#include <string>
#include <string_view>
#include <vector>

namespace peers {

inline constexpr std::size_t kStationDisplayLength = 32;

struct StationRow {
    std::string flags = "1110"; // o u d z
    std::string value = "  000000";

    bool operator==(const StationRow&) const = default;
};

struct StationConfig {
    int type = 12;
    int subtype = 3;
    bool mecs = true;                                         // identification flags bit 0
    bool answersIdentify = true;                              // false: the identification goes unanswered
    bool answersKeys = true;                                  // false: key requests go unanswered
    std::string display = "MECS  STATION   P - PERMISSIONS "; // windows-1251, padded to 32
    std::vector<StationRow> rows;                             // the permission editor's floors
    platform::Duration answerDelay{};
    int junkDisplays = 0; // displays of '.' sent before each answer
    bool echoKeepAlive = false;
};

// What the station has heard, for assertions.
struct StationLog {
    std::vector<std::string> keys; // each key request's keys (windows-1251)
    int identifies = 0;
    int keepAlives = 0;
    int leaves = 0;
};

class SimStation {
public:
    explicit SimStation(StationConfig config);

    // Answers one request pack of command 58 to the station.
    void Request(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions, DeviceEvent& event);

    const StationConfig& Config() const noexcept { return m_Config; }
    const std::vector<StationRow>& Rows() const noexcept { return m_Config.rows; }
    const StationLog& Heard() const noexcept { return m_Log; }
    std::string Display() const;
    // "display=\"...\" rows=\"1110   000001;...\" keys=3 keepalives=1 leaves=1 identifies=1"
    std::string ImageText() const;

private:
    void Keys(std::string_view keys);
    void FlushInput();

    StationConfig m_Config;
    StationLog m_Log;
    bool m_InEditor = false;
    std::size_t m_Floor = 0;
    bool m_Editing = false;
    StationRow m_Pending;
    std::string m_Input;
};

// One floor of the permission editor as the display shows it.
std::string PermissionRowText(std::size_t floor, const StationRow& row, bool marked);
// A display answer (26/14) of the 32 bytes from the station to the request's sender.
CPack StationDisplayAnswer(const DeviceKey& station, const CPack& request, std::string_view display);
// "oudz vvvvvvvv;..." to rows; false for a row whose flags are not 4 characters or whose
// value is longer than 8 (shorter values are right-aligned).
bool ParseStationRows(std::string_view text, std::vector<StationRow>& out);

} // namespace peers

#pragma once

// What the two consoles exchange with their device: the console messages (probe, keys,
// keep-alive, exit) as command 58 / sub-command 14 packs, the probe answer, and the display
// frames of a lift unit (pack length 18) and of a control station (pack length 54).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bus/pack.h"

namespace ConsoleKind {
// Kind bytes: the packet priority (smaller goes first).
inline constexpr int kRequest = 8;
inline constexpr int kKeepAlive = 60;
} // namespace ConsoleKind

inline constexpr PackCommand kConsoleCommand = PackCommand::DeviceRequest;
inline constexpr PackCommand kConsoleAnswer = PackCommand::DeviceReply;
inline constexpr int kProbeSubCommand = 0;
inline constexpr int kDisplaySubCommand = 14;
inline constexpr int kBlokverFrameLength = 18;
inline constexpr int kStanverFrameLength = 54;

// One message to the target device: CDev::SendCommand's arguments.
struct ConsoleMessage {
    int kind = ConsoleKind::kRequest;
    PackCommand command = kConsoleCommand;
    int subCommand = 0;
    std::vector<std::uint8_t> data; // sextets
    int tail = CPack::kNoTail;

    bool operator==(const ConsoleMessage&) const = default;
};

// A three-byte console record [x, a, b] as four sextets, lowest bits first.
std::array<std::uint8_t, 4> ConsoleRecord(int x, int a, int b);

ConsoleMessage ConsoleProbe();
ConsoleMessage ConsoleKeepAlive();
ConsoleMessage ConsoleExitMessage();
// Record [237, a, b].
ConsoleMessage BlokverKeyMessage(int a, int b);
// Record [code, 0, 0].
ConsoleMessage StanverKeyMessage(int code);

// The two console's first keys after a positive probe answer.
inline constexpr int kVersionA = 255, kVersionB = 240;
inline constexpr int kStanverModuleKey = 77;

// --- Probe answer (26 / 0) ---
struct ProbeAnswer {
    bool confirmed = false; // the last byte does not mark a refusal
    bool flag = false;      // RMEM (unit) or MECS (station)
    int kind = 0;           // the unit kind (data byte 2)
};
// Unit: RMEM = bit 3 of data byte 3, kind = data byte 2.
ProbeAnswer ReadUnitProbeAnswer(const CPack& pack);
// Station: MECS = state flag 1 of the answer's state record.
ProbeAnswer ReadStationProbeAnswer(const CPack& pack);

// --- Display frames ---
struct BlokverDisplay {
    bool channelMode = false;
    char letter = 0;         // channel mode
    std::uint32_t value = 0; // channel mode: the bit mask
    std::string line1;       // text mode
    std::string line2;

    bool operator==(const BlokverDisplay&) const = default;
};
// The six bytes of a unit display frame (b5 unused).
std::array<std::uint8_t, 6> BlokverFrameBytes(const CPack& pack);
// The panel of a 26/14 pack of length 18; nothing for any other pack.
std::optional<BlokverDisplay> DecodeBlokverDisplay(const CPack& pack);
// The panel for the six bytes.
BlokverDisplay BlokverDisplayOf(const std::array<std::uint8_t, 6>& bytes);

struct StanverDisplay {
    std::string line1; // 16 characters each
    std::string line2;
};
// The two lines of a 26/14 pack of length 54; a byte outside 0x20..0x7F shows as '.'.
std::optional<StanverDisplay> DecodeStanverDisplay(const CPack& pack);

// --- Texts ---
// The consoles' texts by id; the control room's string table holds the same rows for its
// twins of the two consoles.
namespace ConsoleText {
inline constexpr int kConnecting = 32789;
inline constexpr int kNoAnswer = 32790;
inline constexpr int kEnterData = 32791;
inline constexpr int kNotMecs = 32792;
inline constexpr int kConnected = 32793;
inline constexpr int kMecs = 32794;
inline constexpr int kNotRmem = 32825;
inline constexpr int kRmem = 32826;
inline constexpr int kParamsKeptAside = 32841; // the parser's reason, the file's new name
} // namespace ConsoleText

// The faces of a key whose captions a console window asks for.
enum class CaptionFace { Plain, Shifted, ShiftedKind16, Question };

// Where a console window takes its texts: its own, or another program's string table.
class IConsoleTexts {
public:
    virtual ~IConsoleTexts() = default;
    // A text of the window by its ConsoleText id.
    virtual std::string Text(int id) const = 0;
    // Line `line` of a key's face (the question: line 0); `own` is the console's own text.
    virtual std::string Caption(int key, CaptionFace face, int line, const char* own) const = 0;
};

// The consoles' own texts: the literals of the key tables and of the windows.
const IConsoleTexts& OwnConsoleTexts();

// --- Keypads ---
// What a key press does; the console carries it out.
struct KeyAction {
    enum class Kind { Nothing, Send, ToggleShift, ChannelDigit, PrevChannel, NextChannel };
    Kind kind = Kind::Nothing;
    int a = 0; // Send: the pair (unit) or the code in a (station)
    int b = 0;
    int digit = 0;
    const char* question = nullptr; // Send only after Yes to this question
    bool shiftOff = false;          // the press ends SHIFT (also after No)
};

struct BlokverKey {
    int id;
    const char* plain[3];
    const char* shifted[2];
    const char* shiftedKind16[2]; // null: as for every kind
    int a, b;                     // plain pair; a < 0: none
    KeyAction::Kind channel;      // in channel mode without SHIFT
    int digit;
    bool hasShifted;
    int sa, sb; // shifted pair
    const char* question;
};

inline constexpr int kShiftKeyId = 1004;
inline constexpr int kUnitKindWithOwnCaptions = 16;

// The fifteen keys besides SHIFT, in layout order of the rows.
const std::vector<BlokverKey>& BlokverKeys();
const BlokverKey* FindBlokverKey(int id);
KeyAction ResolveBlokverKey(int id, bool shift, bool channelMode);

struct StanverKey {
    int id;
    bool twoCaptions; // CTwoFuncSvt, else CFuncSvt
    const char* caption;
    const char* shifted[2];
    int code;
    int shiftedCode;
    const char* question; // asked before the shifted code
};

const std::vector<StanverKey>& StanverKeys();
const StanverKey* FindStanverKey(int id);
// SHIFT stays on: code keys never end it.
KeyAction ResolveStanverKey(int id, bool shift);

// The key layout of both consoles: ids by row and column.
inline constexpr int kConsoleKeyGrid[4][4] = {
    {1001, 1005, 1006, 1007}, {1002, 1008, 1009, 1010}, {1003, 1011, 1012, 1013}, {1004, 1015, 1016, 1017}};

#pragma once

// Ids of Scenara's strings (resources/strings/scenara.txt holds the texts), and the text of
// an id as the program takes it. Append only: the resource library serves the same ids.

#include <initializer_list>
#include <string>
#include <string_view>

namespace scenara::ids {

inline constexpr int kAboutDialog = 9100; // a dialog id, not a string
inline constexpr int kAboutItem = 9101;   // "&O Scenara..."
inline constexpr int kMainCaption = 9102;
inline constexpr int kKeysTooLong = 9110;
inline constexpr int kTimeoutEnd = 9111;
inline constexpr int kTimeoutDigits = 9112;
inline constexpr int kTimeoutRange = 9113;
inline constexpr int kTriesEnd = 9114;
inline constexpr int kTriesDigits = 9115;
inline constexpr int kTriesRange = 9116;
inline constexpr int kAnswerListEnd = 9117;
inline constexpr int kNoAnswers = 9118;
inline constexpr int kDuplicatePattern = 9119; // %s the pattern
inline constexpr int kAnswerEnd = 9120;
inline constexpr int kTextBeforeInclude = 9121;
inline constexpr int kNoMatch = 9122;
inline constexpr int kIncludeNameEnd = 9123;
inline constexpr int kCannotOpenScript = 9124; // + file name
inline constexpr int kNestingTooDeep = 9125;   // %d the limit
inline constexpr int kErrorPrefix = 9126;      // "%s,cтрока %d - %s"
inline constexpr int kMiniDialog = 9130;       // a dialog id, not a string
inline constexpr int kPatternLength = 9131;
inline constexpr int kNoMecs = 9136;
inline constexpr int kNoAnswerOrNoMecs = 9137;
inline constexpr int kIdentifying = 9138;
inline constexpr int kDone = 9139;
inline constexpr int kActionsColumn = 9140;
inline constexpr int kAborted = 9141;
inline constexpr int kStepHeader = 9142;     // "========== Посылка "
inline constexpr int kLastDisplay = 9143;    // "Последний ответ - '"
inline constexpr int kAlreadyMatches = 9144; // %d the answer's number
inline constexpr int kSending = 9145;        // %s keys, %d try
inline constexpr int kArrived = 9146;        // "Пришедший ответ - '"
inline constexpr int kMatched = 9147;        // %d the answer's number
inline constexpr int kBothModes = 9148;
inline constexpr int kNoSubnet = 9149;
inline constexpr int kNoSlot = 9150;
inline constexpr int kNoAddress = 9151;
inline constexpr int kComInit = 9152;
inline constexpr int kAskExecute = 9153;
inline constexpr int kAskAbort = 9154;
inline constexpr int kAskAbortExchange = 9155;
inline constexpr int kStarting = 9156; // "Инициация"
inline constexpr int kGroupLine = 9157;
inline constexpr int kGroupManager = 9158;
inline constexpr int kExecuteButton = 9159;
inline constexpr int kAbortButton = 9160;
inline constexpr int kHelpButton = 9161;
inline constexpr int kInterruptButton = 9162;
inline constexpr int kOutputWriteError = 9163; // + file name
inline constexpr int kAboutCaption = 9164;
inline constexpr int kNoSteps = 9165;
inline constexpr int kStrayText = 9166;
inline constexpr int kBadKey = 9167;         // %s the byte in hexadecimal
inline constexpr int kOutputIsScript = 9168; // %s the output, %s the script file
inline constexpr int kLinkLost = 9169;
inline constexpr int kPatternNotCp1251 = 9170;

} // namespace scenara::ids

namespace scenara {

// The text of an id: the resource library's or the program's own; "String<id>" when neither
// has it (Scenara writes no log line for a missing text).
std::string Text(int id);

// printf-like filling of a text: each "%s" and "%d" takes the next argument as it is, "%%"
// gives '%'; further markers without an argument stay as they are.
std::string Fill(std::string_view format, std::initializer_list<std::string_view> args);
std::string TextOf(int id, std::initializer_list<std::string_view> args);

} // namespace scenara

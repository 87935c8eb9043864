#pragma once

// Ids of Vocalis's strings (resources/strings/vocalis.txt holds the texts). Append only: the
// resource library serves the same ids.

namespace vocalis::ids {

inline constexpr int kAboutDialog = 2100; // a dialog id, not a string
inline constexpr int kAboutItem = 2101;   // "&О Vocalis..."
inline constexpr int kMainDialog = 2102;  // a dialog id, not a string
inline constexpr int kNoSlotSwitch = 2103;
inline constexpr int kNoAddressSwitch = 2104;
inline constexpr int kNoSelfTest = 2105; // "Лифтовой блок не поддерживает самопроверку тракта ГГС"
inline constexpr int kNoAnswer = 2106; // "Устройство не отвечает"
inline constexpr int kNotMiral = 2107; // "Устройство должно быть лифтовым блоком Мирал"
inline constexpr int kAskActivate = 2108;    // activate the NVRAM before saving?
inline constexpr int kSavedEnabled = 2109;   // measurements on, criterion saved
inline constexpr int kSavedDisabled = 2110;  // measurements off
inline constexpr int kNoByteAnswer = 2111;   // "Нет ответа на запись байта %d"
inline constexpr int kReadButton = 2112;     // button 3008
inline constexpr int kMeasureButton = 2113;  // button 3006
inline constexpr int kSaveButton = 2114;     // button 3007
inline constexpr int kEnableCheck = 2115;    // check box 3005
inline constexpr int kCaption = 2116;        // "Vocalis"
inline constexpr int kCriterionLabel = 2117; // beside edit 3000
inline constexpr int kMeasuredLabel = 2118;  // beside edit 3001
inline constexpr int kAverageLabel = 2119;   // beside edit 3002
inline constexpr int kAttemptsLabel = 2120;  // beside edit 3003

} // namespace vocalis::ids

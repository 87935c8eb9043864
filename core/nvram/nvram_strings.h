#pragma once

// The NVRAM room's strings: their ids and the table (resources/strings/nvram.txt holds the
// texts). Append only: the resource library serves the same ids, and Sollix's own table
// shares their range.

#include <span>

#include "core/text/string_table.h"

namespace nvram {

// The rows in id order, as the resource library carries them; every program that shows
// NVRAM jobs adds them to its own tables.
std::span<const StringRow> NvramStrings() noexcept;

namespace ids {

inline constexpr int kTipSaveLiftUnit = 3103;
inline constexpr int kTipLoadLiftUnit = 3104;
inline constexpr int kTipSaveLinkController = 3105;
inline constexpr int kTipLoadLinkController = 3106;
inline constexpr int kStepDetect = 3107;        // "Определение параметров..."
inline constexpr int kStepSave = 3108;          // "Выгрузка..."
inline constexpr int kStepLoad = 3109;          // "Загрузка..."
inline constexpr int kProgressSave = 3110;      // "Выгрузка %d/%d"
inline constexpr int kProgressLoad = 3111;      // "Загрузка %d/%d"
inline constexpr int kProgressStateByte = 3112; // "Загрузка 17"
inline constexpr int kNoNvramSupport = 3113;
inline constexpr int kNoWordAnswer = 3115; // "Нет ответа на запрос слова %d"
inline constexpr int kNoByteAnswer = 3116; // "Нет ответа на запись байта %d"
inline constexpr int kNotLinkController = 3117;
inline constexpr int kFileOpenError = 3118; // + file name
inline constexpr int kFileWriteError = 3119;
inline constexpr int kFileSizeError = 3120;
inline constexpr int kFileReadError = 3121;
inline constexpr int kLogSaveManager = 3122; // "%d - выгрузка NVRAM в файл %s"
inline constexpr int kLogSaveLiftUnit = 3123;
inline constexpr int kLogSaveLinkController = 3124;
inline constexpr int kLogLoadManager = 3125;
inline constexpr int kLogLoadLiftUnit = 3126;
inline constexpr int kLogLoadLinkController = 3127;
inline constexpr int kAskVersionDiffers = 3128;
inline constexpr int kAskImageInactive = 3129;
inline constexpr int kAskUnitInactive = 3130;
inline constexpr int kSaveDialogTitle = 3131;
inline constexpr int kLoadDialogTitle = 3132;
inline constexpr int kBadWordReply = 3133;            // a word reply that does not decode
inline constexpr int kBadByteReply = 3134;            // a byte write reply that does not decode
inline constexpr int kSaveButton = 3135;              // "Сохранить NVRAM в файл"
inline constexpr int kLoadButton = 3136;              // "Загрузить NVRAM из файла"
inline constexpr int kLiftUnitImageSize = 3137;       // a lift-unit image that is not 64 bytes
inline constexpr int kFilterPrefix = 3138;            // "Образы"
inline constexpr int kLinkControllerImageSize = 3139; // a link-controller image not 1..2048 bytes
inline constexpr int kCancelButton = 3140;            // "Отменить"
// Where a failed save or load stopped, and what it left.
inline constexpr int kSaveStoppedAtWord = 3141;
inline constexpr int kSaveStoppedAtBlock = 3142;
inline constexpr int kLoadStoppedAtByte = 3143;
inline constexpr int kLoadStoppedAtBlock = 3144;
inline constexpr int kLoadStoppedAtStateByte = 3145;
inline constexpr int kFileKept = 3146;     // the old image file as it was
inline constexpr int kPartialHolds = 3147; // the bytes read, in the partial file
inline constexpr int kUnitInactive = 3148; // a lift unit left inactive
inline constexpr int kNothingConfirmed = 3149;
inline constexpr int kNotRestarted = 3150;   // a link controller left without its restart
inline constexpr int kAskReplaceFile = 3151; // "Файл %s уже существует.\nЗаменить его?"
inline constexpr int kLinkControllerMemorySize = 3152; // a whole link-controller memory not 2048 bytes

} // namespace ids

} // namespace nvram

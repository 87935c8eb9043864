#pragma once

// The twins' texts: the consoles' texts and key captions as rows of Pocketa's string table.
// Captions without a row ("Varnek", "NVRAM", the digits, the station's keys) stay the
// consoles' own.

#include "consoles/common/console_protocol.h"

namespace pocketa::twins {

// The station console's texts (its window and its one question).
const IConsoleTexts& StationTwinTexts();
// The unit console's texts (its window, the captions of its keys, its three questions).
const IConsoleTexts& UnitTwinTexts();

} // namespace pocketa::twins

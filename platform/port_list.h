#pragma once

// The serial ports of the machine, for a program's port list.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The port names under a sysfs tty class folder (normally /sys/class/tty) that have a
// device behind them: ttyUSB*, ttyACM* and the other adapters always; ttyS* only when
// `hasUart` says a UART answers there (the kernel lists 4 or 32 ttyS whether or not). Names
// in natural order ("ttyS2" before "ttyS10"), as "/dev/<name>".
std::vector<std::string> ListSerialPorts(const std::filesystem::path& ttyClass,
                                         bool (*hasUart)(const std::string& devicePath));
// The same for this machine: /sys/class/tty, ttyS* tried with TIOCGSERIAL.
std::vector<std::string> ListSerialPorts();

// True when TIOCGSERIAL names a UART type at `devicePath` (opened non-blocking, not kept).
bool SerialUartPresent(const std::string& devicePath);

// Natural order of names: digit runs compare by value.
bool NaturalLess(const std::string& a, const std::string& b);

} // namespace platform

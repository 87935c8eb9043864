#pragma once

// Movix's own texts by id, from the running program's string tables (the resource library
// first, then the program's own table). A missing id reads "String<id>".

#include <string>

namespace movix {

// The string ids the engine and the windows use.
namespace str {
inline constexpr int kLiftState = 6007;
inline constexpr int kRemoveLift = 6008;
inline constexpr int kRequestPermissions = 6009;
inline constexpr int kWritePermissions = 6016;
inline constexpr int kNoVoltage = 6017;
inline constexpr int kGgsOffCar = 6018;
inline constexpr int kGgsOffMachineRoom = 6019;
inline constexpr int kGgsOff = 6020;
inline constexpr int kStationMessageNumber = 6021; // "%u"
inline constexpr int kStationMessageClass = 6022;  // "%d:%d:%d"
inline constexpr int kStationWaiting = 6023;
inline constexpr int kServiceKey = 6024;    // "%u"
inline constexpr int kFirstFlagText = 6025; // flags 1..19 are 6025..6043
inline constexpr int kNoLinkMcs = 6044;
inline constexpr int kShaftDoorOpen = 6045;
inline constexpr int kMainDriveOn = 6046;
inline constexpr int kReserve1 = 6047;
inline constexpr int kStarterJumper = 6048;
inline constexpr int kIdleHour = 6049;
inline constexpr int kNoInformation = 6050;
inline constexpr int kNoLink = 6051;
inline constexpr int kNoSlotSwitch = 6052;
inline constexpr int kNoAddressSwitch = 6053;
inline constexpr int kScenarioOpenError = 6054;
inline constexpr int kForbid = 6055;
inline constexpr int kPermit = 6056;
inline constexpr int kOrderItem = 6057;
inline constexpr int kCallUpItem = 6058;
inline constexpr int kCallDownItem = 6059;
inline constexpr int kRunError = 6061;
inline constexpr int kScenaraStartError = 6062;
inline constexpr int kNoPermissionRequest = 6063;
inline constexpr int kBadPassword = 6064;
inline constexpr int kPermissionFileError = 6065;
inline constexpr int kBadSwitchValue = 6066;  // "%s" the switch as given, "%s" its range
inline constexpr int kHandOffNotTaken = 6067; // "%s" the lift's numbers, "%d" seconds
inline constexpr int kGgsNoServer = 6068;
inline constexpr int kGgsRefused = 6069; // after the server's answer as a system error text
} // namespace str

// Registers Movix's own table with the program's strings (once; later calls do nothing).
void RegisterMovixStrings();

// The text of the id, "String<id>" when no table has it.
std::string LoadString(int id);

} // namespace movix

#pragma once

// What a console window needs of whatever carries its keys to the device: the stand-alone
// programs' driver, or the control room's own connection. The window decides; the link only
// sends, keeps the answered and protocol flags and hands over the received packs.

#include <string>

#include "core/bus/pack.h"

class IConsoleLink {
public:
    virtual ~IConsoleLink() = default;

    // A key: the code pair of the unit's key record, or the station's code in `a`. Dropped
    // while the link's own rule forbids it (no answer yet, no protocol flag).
    virtual void SendKey(int a, int b) = 0;
    // The exit message, when the protocol flag is set; returns once it has had time to leave.
    virtual void SendExit() = 0;
    // The first probe answer was seen: answered is set, the protocol flag (RMEM or MECS) as
    // given, and the probing thread is woken.
    virtual void SetProbeAnswer(bool flag) = 0;
    virtual bool IsAnswered() const = 0;
    virtual bool HasProtocolFlag() const = 0;
    // The next received pack; false when none waits.
    virtual bool PopPack(CPack& pack) = 0;
    // "subnet:UM:slot:address" of the target.
    virtual std::string TargetCaption() const = 0;
};

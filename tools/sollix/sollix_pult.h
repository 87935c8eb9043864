#pragma once

// Sollix's root of the device tree over the server link, registered as "SOLLIX", and the
// title of its window.

#include "core/app/desktop_line_info.h"
#include "core/link/pult_link.h"
#include "core/nvram/nvram_job.h"
#include "core/nvram/nvram_tree_requests.h"

#include <memory>
#include <string>

inline constexpr char kSollixProgramTag[] = "SOLLIX";

class CSollixPult final : public PultLink {
public:
    // The setup's program tag is replaced by "SOLLIX".
    explicit CSollixPult(PultLinkSetup setup);
    ~CSollixPult() override;

    // Builds the tree and connects (PultLink::Start); the requests go through the tree's
    // own slot and device from then on.
    bool Start();
    // Valid after Start.
    nvram::INvramRequests& Requests();
    // Keeps what detection found in the tree: the unit's type, subtype and flags, the slot's
    // node kind and identification values.
    void StoreDetected(const nvram::DetectedDevice& device);

private:
    std::unique_ptr<nvram::CNvramTreeRequests> m_Requests;
};

// The unit or controller that the switches name (after FinishSwitches).
nvram::SollixTarget SollixTargetFrom(const DesktopSwitches& switches);

// The window title: "Sollix (N:U:S:A) <kind> <version> ", "Sollix (R) <kind> <version> ",
// "Sollix (N:U:S) " while the node kind is unknown, "Sollix (N:U:S) <node kind> <version> ".
// `detected` false: the unit's kind and version are not known yet.
std::string BuildSollixTitle(const nvram::SollixTarget& target, const nvram::DetectedDevice& device, bool detected);

#include "tools/sollix/sollix_pult.h"

#include "core/text/kind_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace nvram;

TEST(SollixTitle, ByMode)
{
    SollixTarget unit;
    unit.subnet = 12;
    unit.module = 5;
    unit.slot = 3;
    unit.address = 2;
    unit.liftUnit = true;
    DetectedDevice device;
    device.version = 0x0341;
    device.unit.type = 0;
    SollixTarget managed = unit;
    managed.manager = 4;
    SollixTarget node = unit;
    node.liftUnit = false;
    DetectedDevice found;
    found.node.nodeKind = 37;
    found.node.values = {2, 7, 0, 0};

    struct Row {
        const char* name;
        std::string got;
        std::string want;
    };
    const std::string kind0 = GetLiftUnitKindName(0, 0);
    const Row rows[] = {
        {"lift unit before detection", BuildSollixTitle(unit, device, false), "Sollix (12:5:3:2)   "},
        {"lift unit", BuildSollixTitle(unit, device, true), "Sollix (12:5:3:2) " + kind0 + " 6.5.3 "},
        {"manager", BuildSollixTitle(managed, device, true), "Sollix (4) " + kind0 + " 6.5.3 "},
        {"link controller unknown", BuildSollixTitle(node, device, false), "Sollix (12:5:3) "},
        {"link controller", BuildSollixTitle(node, found, true), "Sollix (12:5:3) " + GetNodeTypeName(37) + " 207 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.want);
    }
}

} // namespace

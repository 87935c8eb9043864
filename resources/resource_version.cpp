// The product version function of a resource library; the numbers come from the build.

#include <type_traits>

#include "core/text/resource_abi.h"

extern "C" __attribute__((visibility("default"))) int ZorvResourceVersion(std::uint16_t version[4])
{
    version[0] = ZORV_RESOURCE_VERSION_MAJOR;
    version[1] = ZORV_RESOURCE_VERSION_MINOR;
    version[2] = ZORV_RESOURCE_VERSION_BUILD;
    version[3] = ZORV_RESOURCE_VERSION_REVISION;
    return 1;
}

static_assert(std::is_same_v<decltype(ZorvResourceVersion), ZorvResourceVersionFunction>);

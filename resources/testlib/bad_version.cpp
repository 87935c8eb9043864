// A resource library whose version data cannot be read.

#include "core/text/resource_abi.h"

extern "C" __attribute__((visibility("default"))) int ZorvResourceVersion(std::uint16_t version[4])
{
    version[0] = 0;
    return 0;
}

#include "core/text/product_version.h"

#include <cstdio>

std::string FormatProductVersion(const ProductVersion& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v.major, v.minor, v.build, v.revision);
    return text;
}

std::string ResourceVersionKey(const ProductVersion& v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05d%05d", v.major, v.minor);
    return text;
}

bool IsResourceVersionAcceptable(const ProductVersion& library, const ProductVersion& own)
{
    // Both keys are ten digits (a 16-bit number has at most five), so the text comparison
    // is the numeric one.
    return ResourceVersionKey(library) >= ResourceVersionKey(own);
}

#include "core/bus/error_xml.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorXML, ThrownByValueKeepsTextAndCode)
{
    try {
        throw ErrorXML("Ошибка при чтении", 0x80004005);
    } catch (const ErrorXML& e) {
        const ErrorXML copy = e;
        EXPECT_EQ(copy.Text(), "Ошибка при чтении");
        EXPECT_STREQ(copy.what(), "Ошибка при чтении");
        EXPECT_EQ(copy.Code(), static_cast<int>(0x80004005));
        EXPECT_EQ(copy.ReportedCode(), static_cast<int>(0x80004005));
    }
}

TEST(ErrorXML, LastSystemErrorIsTakenWhenReported)
{
    const ErrorXML error("open", ErrorXML::kLastSystemError);
    errno = ENOENT;
    EXPECT_EQ(error.Code(), -1);
    EXPECT_EQ(error.ReportedCode(), ENOENT);
    errno = EACCES;
    EXPECT_EQ(error.ReportedCode(), EACCES);
}

} // namespace

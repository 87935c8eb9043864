#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#ifndef ZORV_SAMPLE_LIBRARY
#error "the build passes the path of the sample library"
#endif

namespace {

const std::string kSample = ZORV_SAMPLE_LIBRARY;

TEST(SharedLibrary, OpensLooksUpAndCloses)
{
    platform::SharedLibrary lib;
    ASSERT_TRUE(lib.Open(kSample)) << lib.Error();
    EXPECT_TRUE(lib.IsOpen());
    auto* answer = lib.Function<int(int)>("zorv_sample_answer");
    ASSERT_NE(answer, nullptr) << lib.Error();
    EXPECT_EQ(answer(20), 41);
    const auto* text = static_cast<const char*>(lib.Symbol("zorv_sample_text"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Ирвень");
    EXPECT_TRUE(lib.Close());
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_EQ(lib.Symbol("zorv_sample_answer"), nullptr);
    EXPECT_FALSE(lib.Error().empty());
}

TEST(SharedLibrary, MissingLibraryGivesTheLoadersText)
{
    platform::SharedLibrary lib;
    const std::string path = "/nonexistent/Tavrix.so";
    EXPECT_FALSE(lib.Open(path));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_NE(lib.Error().find(path), std::string::npos) << lib.Error();
    EXPECT_FALSE(lib.Open(""));
    EXPECT_FALSE(lib.Error().empty());
}

TEST(SharedLibrary, MissingSymbolGivesTheLoadersText)
{
    platform::SharedLibrary lib;
    ASSERT_TRUE(lib.Open(kSample)) << lib.Error();
    EXPECT_EQ(lib.Symbol("no_such_symbol"), nullptr);
    EXPECT_NE(lib.Error().find("no_such_symbol"), std::string::npos) << lib.Error();
    EXPECT_EQ(lib.Function<int(int)>(""), nullptr);
    // The library stays usable after a failed look-up.
    EXPECT_NE(lib.Function<int(int)>("zorv_sample_answer"), nullptr);
}

TEST(SharedLibrary, MoveHandsOverTheHandle)
{
    platform::SharedLibrary a;
    ASSERT_TRUE(a.Open(kSample));
    platform::SharedLibrary b(std::move(a));
    EXPECT_FALSE(a.IsOpen()); // NOLINT(bugprone-use-after-move): moved-from state is defined
    ASSERT_TRUE(b.IsOpen());
    EXPECT_EQ(b.Path(), kSample);
    platform::SharedLibrary c;
    c = std::move(b);
    EXPECT_NE(c.Function<int(int)>("zorv_sample_answer"), nullptr);
}

} // namespace

#include "tools/sollix/test_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(SollixTestHooks, Timeouts)
{
    struct Row {
        const char* name;
        const char* text;
        bool ok;
        long detect;
        long reply;
    };
    const Row rows[] = {
        {"both", "200,500", true, 200, 500},     {"no comma", "200", false, 0, 0}, {"zero", "0,500", false, 0, 0},
        {"too long", "200,600001", false, 0, 0}, {"letters", "2x,5", false, 0, 0}, {"empty", "", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto t = ParseTimeouts(row.text);
        ASSERT_EQ(t.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(t->detect, std::chrono::milliseconds(row.detect));
            EXPECT_EQ(t->reply, std::chrono::milliseconds(row.reply));
        }
    }
}

} // namespace

#include "platform/log_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

platform::WallTime At(std::time_t seconds) { return platform::WallTime(std::chrono::seconds(seconds)); }

struct TimeRow {
    const char* name;
    const char* zone;
    std::time_t utc_seconds;
    const char* expected;
};

const TimeRow kTimes[] = {
    // 2024-04-03 09:05:07 UTC
    {"morning_utc", "UTC0", 1712135107, "03.04.2024 09:05:07 "},
    // 2024-04-03 06:05:07 UTC is 09:05:07 three hours east
    {"local_zone_applied", "MSK-3", 1712124307, "03.04.2024 09:05:07 "},
    // 2023-12-31 22:30:00 UTC: already the new year three hours east
    {"date_rolls_over", "MSK-3", 1704061800, "01.01.2024 01:30:00 "},
    // 2024-11-25 23:59:59 UTC: 24-hour clock, two-digit fields
    {"late_evening", "UTC0", 1732579199, "25.11.2024 23:59:59 "},
};

TEST(LogTime, FormatsLocalTime)
{
    for (const auto& row : kTimes) {
        SCOPED_TRACE(row.name);
        ZoneScope zone(row.zone);
        EXPECT_EQ(platform::FormatLogTime(At(row.utc_seconds)), row.expected);
    }
}

TEST(LogTime, SubSecondPartIsDropped)
{
    ZoneScope zone("UTC0");
    const auto t = At(1712135107) + std::chrono::milliseconds(999);
    EXPECT_EQ(platform::FormatLogTime(t), "03.04.2024 09:05:07 ");
}

TEST(LogTime, FormatsABrokenDownTime)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 3;
    tm.tm_mday = 3;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    EXPECT_EQ(platform::FormatLogTime(tm), "03.04.2024 09:05:07 ");
}

} // namespace

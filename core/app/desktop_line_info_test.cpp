#include "core/app/desktop_line_info.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    DesktopSwitches expected; // after FinishSwitches
    SwitchCheck check;
};

DesktopSwitches With(int n, int u, int s, int a, bool given, std::string c = {}, int d = -1, int r = 0)
{
    DesktopSwitches sw;
    sw.N = n;
    sw.U = u;
    sw.S = s;
    sw.A = a;
    sw.addressGiven = given;
    sw.C = std::move(c);
    sw.D = d;
    sw.R = r;
    return sw;
}

const LineCase kLines[] = {
    {"defaults without switches", {}, With(-1, 0, -1, 0, false), SwitchCheck::MissingSlot},
    {"manager index overrides n u s a",
     {"-r4", "-n7", "-s2", "-u3", "-a9"},
     With(65540, 0, 7, 1, true, {}, -1, 4),
     SwitchCheck::Ok},
    {"manager index before or after the others",
     {"-n7", "-a9", "-r1"},
     With(65537, 0, 7, 1, true, {}, -1, 1),
     SwitchCheck::Ok},
    {"either case and either lead character", {"/S3", "-A12"}, With(-1, 0, 3, 12, true), SwitchCheck::Ok},
    {"slot without digits reads 0", {"-s"}, With(-1, 0, 0, 0, false), SwitchCheck::Ok},
    {"slot followed by letters reads 0", {"-sx5"}, With(-1, 0, 0, 0, false), SwitchCheck::Ok},
    {"digits stop at the first other character", {"-s12abc", "-n3.7"}, With(3, 0, 12, 0, false), SwitchCheck::Ok},
    {"leading blanks and sign", {"-s  +4", "-u -2"}, With(-1, -2, 4, 0, false), SwitchCheck::Ok},
    {"negative slot fails the check", {"-s-1", "-n5"}, With(5, 0, -1, 0, false), SwitchCheck::MissingSlot},
    {"computer glued to its letter is upper-cased",
     {"-cops2", "-s1"},
     With(-1, 0, 1, 0, false, "OPS2"),
     SwitchCheck::Ok},
    {"computer after a blank stays empty", {"-c", "ops", "-s1"}, With(-1, 0, 1, 0, false), SwitchCheck::Ok},
    {"computer trimmed", {"-c  srv-1 \t", "-s1"}, With(-1, 0, 1, 0, false, "SRV-1"), SwitchCheck::Ok},
    {"computer in Cyrillic", {"-cсервер", "-s1"}, With(-1, 0, 1, 0, false, "СЕРВЕР"), SwitchCheck::Ok},
    {"direct channel", {"-d3", "-s0"}, With(-1, 0, 0, 0, false, {}, 3), SwitchCheck::Ok},
    {"zero manager index does not override", {"-r0", "-s2", "-n4"}, With(4, 0, 2, 0, false), SwitchCheck::Ok},
    {"negative manager index does not override",
     {"-r-3", "-n4"},
     With(4, 0, -1, 0, false, {}, -1, -3),
     SwitchCheck::MissingSlot},
    {"later switch wins", {"-s1", "-s9"}, With(-1, 0, 9, 0, false), SwitchCheck::Ok},
    {"unknown letters change nothing", {"-x5", "-s2", "file.txt", "-", "/"}, With(-1, 0, 2, 0, false), SwitchCheck::Ok},
    {"huge numbers stop at the limits",
     {"-s99999999999999999999", "-u-99999999999999999999"},
     With(-1, INT_MIN, INT_MAX, 0, false),
     SwitchCheck::Ok},
    {"huge manager index keeps the channel in range",
     {"-r2147483647"},
     With(INT_MAX, 0, 7, 1, true, {}, -1, kMaxManagerIndex),
     SwitchCheck::Ok},
};

TEST(DesktopLineInfo, SwitchTable)
{
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.name);
        CDesktopLineInfo info;
        info.ParseCommandLine(c.args);
        DesktopSwitches s = info.m_Switches;
        EXPECT_EQ(FinishSwitches(s), c.check);
        EXPECT_EQ(s.N, c.expected.N);
        EXPECT_EQ(s.U, c.expected.U);
        EXPECT_EQ(s.S, c.expected.S);
        EXPECT_EQ(s.A, c.expected.A);
        EXPECT_EQ(s.addressGiven, c.expected.addressGiven);
        EXPECT_EQ(s.C, c.expected.C);
        EXPECT_EQ(s.D, c.expected.D);
        EXPECT_EQ(s.R, c.expected.R);
    }
}

TEST(DesktopLineInfo, ArgumentsNoSwitchTookAreKept)
{
    CDesktopLineInfo info;
    const std::vector<std::string> args = {"-x5", "-s2", "file.txt", "-", "ops"};
    info.ParseCommandLine(args);
    EXPECT_EQ(info.m_Unhandled, (std::vector<std::string>{"-x5", "file.txt", "-", "ops"}));
}

// A tool with one more switch handles its letter and leaves the rest to the base.
class CToolLineInfo : public CDesktopLineInfo {
public:
    void ParseParam(std::string_view param, bool isFlag, bool isLast) override
    {
        if (isFlag && !param.empty() && (param.front() == 'h' || param.front() == 'H')) {
            m_Hidden = true;
            return;
        }
        if (isFlag && !param.empty() && (param.front() == 'i' || param.front() == 'I')) {
            m_Script = std::string(param.substr(1));
            return;
        }
        m_LastSeen = isLast;
        CDesktopLineInfo::ParseParam(param, isFlag, isLast);
    }
    bool m_Hidden = false;
    bool m_LastSeen = false;
    std::string m_Script = "Scenara.Scr";
};

TEST(DesktopLineInfo, DerivedToolsAddTheirOwnSwitches)
{
    CToolLineInfo info;
    const std::vector<std::string> args = {"-h", "-iPf_32.Scr", "-s4"};
    info.ParseCommandLine(args);
    EXPECT_TRUE(info.m_Hidden);
    EXPECT_EQ(info.m_Script, "Pf_32.Scr");
    EXPECT_EQ(info.m_Switches.S, 4);
    EXPECT_TRUE(info.m_LastSeen);
    EXPECT_TRUE(info.m_Unhandled.empty());
}

TEST(DesktopLineInfo, BecomesTheLinkSwitches)
{
    CDesktopLineInfo info;
    const std::vector<std::string> args = {"-r2", "-d5", "-cHost"};
    info.ParseCommandLine(args);
    DesktopSwitches s = info.m_Switches;
    FinishSwitches(s);
    const PultSwitches link = s.ToPultSwitches();
    EXPECT_EQ(link.N, 65538);
    EXPECT_EQ(link.S, 7);
    EXPECT_EQ(link.A, 1);
    EXPECT_EQ(link.R, 2);
    EXPECT_EQ(link.D, 5);
    EXPECT_EQ(link.C, "HOST");
}

TEST(ReadSwitchInteger, ReadsLikeTheSystemConversion)
{
    EXPECT_EQ(ReadSwitchInteger(""), 0);
    EXPECT_EQ(ReadSwitchInteger("  42x"), 42);
    EXPECT_EQ(ReadSwitchInteger("-"), 0);
    EXPECT_EQ(ReadSwitchInteger("+-3"), 0);
    EXPECT_EQ(ReadSwitchInteger("-2147483648"), INT_MIN);
    EXPECT_EQ(ReadSwitchInteger("2147483647"), INT_MAX);
    EXPECT_EQ(ReadSwitchInteger("2147483648"), INT_MAX);
    EXPECT_EQ(ReadSwitchInteger("٣"), 0); // only ASCII digits count
}

TEST(JoinCommandLine, QuotesArgumentsWithBlanks)
{
    const std::vector<std::string> argv = {"/opt/zorv/Sollix", "-s3", "-cmy host", "", "a\"b"};
    EXPECT_EQ(JoinCommandLine(argv), "/opt/zorv/Sollix -s3 \"-cmy host\" \"\" \"a\\\"b\"");
}

} // namespace

#include "movix/model/floor_permissions.h"
#include "platform/file_writer.h"

#include "movix/model/lift.h"
#include "movix/model/movix_strings.h"
#include "platform/codepage.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace permissions {

std::vector<std::string> ScenaraArguments(const std::string& program, const ScenaraTarget& target,
                                          const std::string& script, const std::string& output)
{
    return {program,
            "-h",
            "-n" + std::to_string(target.subnet),
            "-u" + std::to_string(target.module),
            "-s" + std::to_string(target.slot),
            "-a" + std::to_string(target.address),
            "-r" + std::to_string(target.managerIndex),
            "-i" + script,
            "-o" + output,
            "-c" + target.computer};
}

std::string CommandLineText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) {
            text += ' ';
        }
        text += argument;
    }
    return text;
}

ChildResult RunChild(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    ChildResult result;
    if (arguments.empty()) {
        result.error = EINVAL;
        return result;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server sockets and every other descriptor of ours stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = -1;
    // The exec happens in the child; its failure comes back as the spawn's result.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        result.error = error;
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.status = ChildResult::Status::Signalled;
            result.error = errno;
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.status = ChildResult::Status::Exited;
        result.code = WEXITSTATUS(status);
    } else {
        result.status = ChildResult::Status::Signalled;
        result.code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    return result;
}

namespace {

constexpr std::string_view kRowHead = "at CUDE CUDE";
constexpr std::size_t kIndexColumn = 16;
constexpr std::size_t kFlagColumn = 19;
constexpr std::size_t kKeysEnd = 32; // columns 19..31

bool IsRowHead(std::string_view line)
{
    if (line.size() < kRowHead.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kRowHead.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(line[i]) != lower(kRowHead[i])) {
            return false;
        }
    }
    return true;
}

int MaskFloors(int floorCount) { return std::clamp(floorCount, 0, CFloorFlags::kMaskFloors); }

bool Bit(std::uint32_t mask, int floor) { return (mask >> floor) & 1u; }

// A character of station text that a script may hold: no control character and none that
// the script language gives a meaning (steps, answers, sub-scripts, escapes, comments).
bool ScriptSafe(unsigned char c)
{
    if (c < 0x20 || c == 0x7F || c == 0x98) {
        return false;
    }
    switch (c) {
    case ';':
    case '{':
    case '}':
    case '\\':
    case '/':
        return false;
    default:
        return true;
    }
}

bool ScriptSafe(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return ScriptSafe(static_cast<unsigned char>(c)); });
}

std::string TwoDigits(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

} // namespace

int AnswerFloorIndex(std::string_view line)
{
    std::size_t at = kIndexColumn;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        ++at;
    }
    int value = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        if (value > 99) {
            return -1;
        }
        value = value * 10 + (line[at] - '0');
    }
    return digits == 0 || value > 99 ? -1 : value;
}

int ReadPermissionAnswers(std::istream& in, CFloorFlags& flags)
{
    int taken = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            break; // the last line had no line end
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() >= kMaxAnswerLine) {
            break;
        }
        if (line.size() < kMinAnswerLine || !IsRowHead(line)) {
            continue;
        }
        const int f = AnswerFloorIndex(line);
        if (f < 0 || f >= CFloorFlags::kMaskFloors) {
            continue;
        }
        const std::uint32_t bit = 1u << f;
        const auto apply = [&](std::uint32_t& mask, char flag) { mask = flag == '0' ? mask & ~bit : mask | bit; };
        apply(flags.m_Orders, line[kFlagColumn]);
        apply(flags.m_CallsUp, line[kFlagColumn + 1]);
        apply(flags.m_CallsDown, line[kFlagColumn + 2]);
        const auto index = static_cast<std::size_t>(f);
        flags.m_RowTails[index] = platform::Cp1251ToUtf8(std::string_view(line).substr(kFlagColumn)).text;
        std::string keys;
        for (std::size_t c = kFlagColumn; c < std::min(line.size(), kKeysEnd); ++c) {
            if (line[c] != ' ') {
                keys += line[c];
            }
        }
        flags.m_RowKeys[index] = platform::Cp1251ToUtf8(keys).text;
        ++taken;
    }
    return taken;
}

bool PermissionsRequested(const CFloorFlags& flags, int floorCount)
{
    for (int f = 0; f < MaskFloors(floorCount); ++f) {
        if (platform::Utf8ToCp1251(flags.m_RowTails[static_cast<std::size_t>(f)]).text.size() < kMinRowTail) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> PermissionScript(const CFloorFlags& flags, int floorCount)
{
    const int n = MaskFloors(floorCount);
    std::string script;
    for (int b = 0; b < n; ++b) {
        const std::string tail = platform::Utf8ToCp1251(flags.m_RowTails[static_cast<std::size_t>(b)]).text;
        if (tail.size() < kMinRowTail) {
            return std::nullopt;
        }
        // The value keys: what is not blank after the four flags (a blank flag shifts nothing).
        std::string keys;
        for (std::size_t c = 4; c < kMinRowTail; ++c) {
            if (tail[c] != ' ') {
                keys += tail[c];
            }
        }
        const std::string value = tail.substr(5);
        if (keys.size() > kMaxKeys || value.size() != kValueLength || !ScriptSafe(keys) || !ScriptSafe(value)) {
            return std::nullopt;
        }
        const char o = Bit(flags.m_Orders, b) ? '1' : '0';
        const char u = Bit(flags.m_CallsUp, b) ? '1' : '0';
        const char d = Bit(flags.m_CallsDown, b) ? '1' : '0';
        const char z = o == '0' && u == '0' && d == '0' ? '1' : '0';
        const std::string oudz{o, u, d, z};
        const std::string nn = TwoDigits(b);
        script += oudz + ";10\t{{at CUDE CUDE ???" + nn + " " + oudz + "?????????}}\n";
        script += keys + ";10\t{{at CUDE CUDE ???" + nn + " ?????" + value + "}}\n";
        if (b + 1 < n) {
            script += "\\r>;10\t{{at CUDE CUDE ???" + TwoDigits(b + 1) + ">?????????????}}\n";
        } else {
            script += "\\r;10\t{{at CUDE CUDE ???" + nn + ">?????????????}}\n";
        }
    }
    return script;
}

bool PasswordMatches(std::string_view expected, std::string_view typed) noexcept
{
    if (expected.empty()) {
        return false;
    }
    // Every character of the typed text is compared, whatever differs first.
    unsigned difference = expected.size() == typed.size() ? 0u : 1u;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const unsigned char want = static_cast<unsigned char>(expected[i % expected.size()]);
        difference |= want ^ static_cast<unsigned char>(typed[i]);
    }
    return difference == 0;
}

FloorPermissionRunner::FloorPermissionRunner(std::filesystem::path program, std::string computer, std::string password,
                                             PermissionUi ui, std::filesystem::path folder)
    : m_Program(std::move(program)), m_Computer(std::move(computer)), m_Password(std::move(password)),
      m_Ui(std::move(ui)), m_Folder(std::move(folder))
{
}

FloorPermissionRunner::~FloorPermissionRunner()
{
    volatile char* p = m_Password.data();
    for (std::size_t i = 0; i < m_Password.size(); ++i) {
        p[i] = 0;
    }
}

ScenaraTarget FloorPermissionRunner::TargetOf(const CLift& lift) const
{
    const LiftDisplay d = lift.Snapshot();
    return {d.subnet, d.module, d.slot, d.address, d.managerIndex, m_Computer};
}

std::filesystem::path FloorPermissionRunner::InFolder(const char* name) const
{
    return m_Folder.empty() ? std::filesystem::path(name) : m_Folder / name;
}

void FloorPermissionRunner::Box(int stringId, const std::string& suffix, BoxIcon icon)
{
    if (m_Ui.boxes != nullptr) {
        m_Ui.boxes->Show(movix::LoadString(stringId) + suffix, BoxButtons::Ok, icon);
    }
}

bool FloorPermissionRunner::Run(const ScenaraTarget& target, const char* script, const char* output, bool quiet)
{
    const std::vector<std::string> arguments = ScenaraArguments(m_Program.string(), target, script, output);
    // No earlier answer is read for this one; a link or another's file there stays.
    (void)platform::RemoveOwnLeftover(InFolder(output));
    if (m_Ui.busy) {
        m_Ui.busy(true);
    }
    const ChildResult result = RunChild(arguments, m_Folder);
    if (m_Ui.busy) {
        m_Ui.busy(false);
    }
    if (result.status == ChildResult::Status::NotStarted) {
        if (!quiet)
            Box(movix::str::kScenaraStartError, {}, BoxIcon::Error);
        return false;
    }
    if (!result.Succeeded()) {
        if (!quiet)
            Box(movix::str::kRunError, CommandLineText(arguments), BoxIcon::Error);
        return false;
    }
    return true;
}

void FloorPermissionRunner::Confirmed(const CLift& lift)
{
    const CFloorFlags flags = lift.GetFloorFlags();
    m_Confirmed[lift.Id()] = Masks{flags.m_CallsUp, flags.m_CallsDown, flags.m_Orders};
}

bool FloorPermissionRunner::ReadStation(CLift& lift, bool quiet)
{
    const bool ran = Run(TargetOf(lift), kGetScript, kGetOutput, quiet);
    if (ran) {
        std::ifstream in(InFolder(kGetOutput), std::ios::binary);
        if (in) {
            CFloorFlags flags = lift.GetFloorFlags();
            if (ReadPermissionAnswers(in, flags) > 0) {
                lift.SetPermissions(flags.m_CallsUp, flags.m_CallsDown, flags.m_Orders, flags.m_RowTails,
                                    flags.m_RowKeys);
                Confirmed(lift);
            }
        }
    }
    return ran;
}

bool FloorPermissionRunner::Request(CLift& lift)
{
    if (m_Ui.beforeRequest) {
        m_Ui.beforeRequest();
    }
    const bool ran = ReadStation(lift, false);
    if (m_Ui.redraw) {
        m_Ui.redraw(lift.Id());
    }
    return ran;
}

bool FloorPermissionRunner::Toggle(CLift& lift, PermissionToggle which)
{
    const int selected = lift.SelectedFloor();
    if (selected < 1 || selected > CFloorFlags::kMaskFloors) {
        return false;
    }
    CFloorFlags flags = lift.GetFloorFlags();
    const std::uint32_t bit = 1u << (selected - 1);
    switch (which) {
    case PermissionToggle::Orders:
        flags.m_Orders ^= bit;
        break;
    case PermissionToggle::CallsUp:
        flags.m_CallsUp ^= bit;
        break;
    case PermissionToggle::CallsDown:
        flags.m_CallsDown ^= bit;
        break;
    }
    lift.SetPermissionMasks(flags.m_CallsUp, flags.m_CallsDown, flags.m_Orders);
    if (m_Ui.redraw) {
        m_Ui.redraw(lift.Id());
    }
    return true;
}

bool FloorPermissionRunner::Write(CLift& lift)
{
    const LiftDisplay d = lift.Snapshot();
    if (!PermissionsRequested(d.floors, d.car.floorCount)) {
        Box(movix::str::kNoPermissionRequest, {}, BoxIcon::Error);
        return false;
    }
    const std::optional<std::string> script = PermissionScript(d.floors, d.car.floorCount);
    if (!script.has_value()) {
        Box(movix::str::kPermissionFileError, {}, BoxIcon::None);
        return false;
    }
    if (platform::ReplaceFileContent(InFolder(kPermissionScript), *script) != 0) {
        Box(movix::str::kPermissionFileError, {}, BoxIcon::None);
        return false;
    }
    std::optional<std::string> typed = m_Ui.askPassword ? m_Ui.askPassword() : std::nullopt;
    if (!typed.has_value()) {
        return false;
    }
    const bool match = PasswordMatches(m_Password, *typed);
    std::fill(typed->begin(), typed->end(), '\0');
    if (!match) {
        Box(movix::str::kBadPassword, {}, BoxIcon::None);
        return false;
    }
    if (Run(TargetOf(lift), kPutScript, kPutOutput)) {
        Confirmed(lift);
        return true;
    }
    const bool gone = m_Ui.serverGone && m_Ui.serverGone(lift);
    if (gone || !ReadStation(lift, true)) {
        const CFloorFlags flags = lift.GetFloorFlags();
        const Masks confirmed = m_Confirmed[lift.Id()];
        lift.SetPermissions(confirmed.callsUp, confirmed.callsDown, confirmed.orders, flags.m_RowTails,
                            flags.m_RowKeys);
    }
    if (m_Ui.redraw) {
        m_Ui.redraw(lift.Id());
    }
    return false;
}

} // namespace permissions

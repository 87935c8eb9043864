#include "peers/scenario.h"

#include "core/text/name_table.h"
#include "peers/peer_texts.h"
#include "platform/regular_file.h"
#include "platform/codepage.h"
#include "platform/text.h"

#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

namespace peers {

using server_link::Method;
using server_link::ServerKind;

namespace {

constexpr NamedValue<HRESULT> kCodes[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {LINK_E_REFUSED, "LINK_E_REFUSED"},
    {LINK_E_UNREACHABLE, "LINK_E_UNREACHABLE"},
    {LINK_E_LOST, "LINK_E_LOST"},
    {LINK_E_TIMEOUT, "LINK_E_TIMEOUT"},
    {LINK_E_CLASS_NOT_SERVED, "LINK_E_CLASS_NOT_SERVED"},
};

// The fields of one line, each used at most once; what is left unread at the end is an error.
class Fields {
public:
    bool Parse(std::string_view text, std::string& error)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            if (i >= text.size())
                break;
            const std::size_t keyStart = i;
            while (i < text.size() && text[i] != '=' && text[i] != ' ' && text[i] != '\t')
                ++i;
            const std::string key(text.substr(keyStart, i - keyStart));
            if (i >= text.size() || text[i] != '=') {
                error = "\"" + key + "\" has no value (key=value)";
                return false;
            }
            ++i;
            std::string value;
            if (i < text.size() && text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                if (close == std::string_view::npos) {
                    error = "value of " + key + " has no closing quote";
                    return false;
                }
                value = std::string(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                const std::size_t start = i;
                while (i < text.size() && text[i] != ' ' && text[i] != '\t')
                    ++i;
                value = std::string(text.substr(start, i - start));
            }
            if (!m_Values.emplace(key, value).second) {
                error = key + " is given twice";
                return false;
            }
        }
        return true;
    }

    bool Has(const std::string& key) const { return m_Values.count(key) != 0; }

    // Refuses a key outside `allowed` before any value is looked at, so that a misspelt key is
    // named as such rather than reported as a missing one.
    bool OnlyKeys(std::initializer_list<const char*> allowed, std::string& error) const
    {
        for (const auto& [key, value] : m_Values) {
            bool known = false;
            for (const char* a : allowed)
                known = known || key == a;
            if (!known) {
                error = "unknown key \"" + key + "\"";
                return false;
            }
        }
        return true;
    }

    // The value, consumed; empty optional when absent.
    std::optional<std::string> Take(const std::string& key)
    {
        auto it = m_Values.find(key);
        if (it == m_Values.end())
            return std::nullopt;
        std::string v = it->second;
        m_Values.erase(it);
        return v;
    }

    bool Int(const std::string& key, int low, int high, int& out, std::string& error, bool required = false)
    {
        const auto v = Take(key);
        if (!v) {
            if (required)
                error = key + " is missing";
            return !required;
        }
        const auto value = platform::ParseNumber(*v, low, high);
        if (!value) {
            error = key + "=" + *v + " is not a number " + std::to_string(low) + ".." + std::to_string(high);
            return false;
        }
        out = *value;
        return true;
    }

    bool Bool(const std::string& key, bool& out, std::string& error)
    {
        const auto v = Take(key);
        if (!v)
            return true;
        if (*v == "yes" || *v == "1" || *v == "true")
            out = true;
        else if (*v == "no" || *v == "0" || *v == "false")
            out = false;
        else {
            error = key + "=" + *v + " is not yes or no";
            return false;
        }
        return true;
    }

    bool Done(std::string& error) const
    {
        if (m_Values.empty())
            return true;
        error = "unknown key \"" + m_Values.begin()->first + "\"";
        return false;
    }

private:
    std::map<std::string, std::string> m_Values;
};

bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ':')
            continue;
        const int v = platform::HexDigitValue(c);
        if (v < 0) {
            error = std::string("'") + c + "' is not a hexadecimal digit";
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | v));
            high = -1;
        }
    }
    if (high >= 0) {
        error = "odd number of hexadecimal digits";
        return false;
    }
    return true;
}

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::string& error)
{
    // A folder (an empty name names the scenario's own) or a special file is no image: it is
    // refused with its reason, never waited on.
    const platform::RegularFileRead read = platform::ReadRegularFile(path);
    if (!read) {
        using Failure = platform::RegularFileRead::Failure;
        error = FileFailure(read.failure == Failure::Read ? FileStep::Read : FileStep::Open, path.string(), read.error);
        return false;
    }
    out.assign(read.bytes.begin(), read.bytes.end());
    return true;
}

// image / image-hex (or memory / memory-hex): the bytes, or nothing when neither is given.
bool TakeBytes(Fields& f, const std::string& key, const std::filesystem::path& baseDir,
               std::optional<std::vector<std::uint8_t>>& out, std::string& error)
{
    const auto file = f.Take(key);
    const auto hex = f.Take(key + "-hex");
    if (file && hex) {
        error = key + " and " + key + "-hex exclude each other";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (file) {
        std::filesystem::path path(*file);
        if (!path.is_absolute())
            path = baseDir / path;
        if (!ReadFile(path, bytes, error))
            return false;
    } else if (hex) {
        if (!ParseHex(*hex, bytes, error)) {
            error = key + "-hex: " + error;
            return false;
        }
    } else {
        return true;
    }
    out = std::move(bytes);
    return true;
}

// How a line names the bus address: a lift must have one (the manager's unit: 1), a controller
// is the slot's node and has none, a device fault may name one (none: the node; the manager's
// unit: 1).
enum class AddressRule { Required, Node, Optional };

// channel, or index on the manager.
bool TakeChannel(Fields& f, ServerKind kind, int& channel, std::string& error)
{
    const bool manager = kind == ServerKind::Manager;
    const bool hasIndex = f.Has("index");
    if (hasIndex && f.Has("channel")) {
        error = "channel and index exclude each other";
        return false;
    }
    if (hasIndex && !manager) {
        error = "index names a unit of the manager server; the line server has channels";
        return false;
    }
    const int lowest = manager ? 0 : -1;
    const int highest = manager ? std::numeric_limits<int>::max() - 65536 : 65536;
    return f.Int(hasIndex ? "index" : "channel", lowest, highest, channel, error, true);
}

// channel (or index on the manager), module, slot and address; the manager's unit sits at
// module 0, slot 7, address 1 unless the line says otherwise.
bool TakeKey(Fields& f, ServerKind kind, AddressRule rule, DeviceKey& key, std::string& error)
{
    const bool manager = kind == ServerKind::Manager;
    key = {0, manager ? 0 : -1, manager ? 7 : -1, kNodeAddress};
    if (manager && rule != AddressRule::Node)
        key.address = 1;
    if (!TakeChannel(f, kind, key.channel, error))
        return false;
    if (!f.Int("module", 0, 255, key.module, error, !manager) || !f.Int("slot", 0, 15, key.slot, error, !manager))
        return false;
    if (rule != AddressRule::Node &&
        !f.Int("address", 0, 127, key.address, error, !manager && rule == AddressRule::Required))
        return false;
    return true;
}

bool ParseMethod(const std::string& name, ServerKind kind, Method& out)
{
    for (std::uint16_t m = static_cast<std::uint16_t>(Method::Connect);
         m <= static_cast<std::uint16_t>(Method::SendPackDirectNoIdent); ++m) {
        if (server_link::IsMethodOf(m, kind) && server_link::MethodName(m, kind) == name) {
            out = static_cast<Method>(m);
            return true;
        }
    }
    if (name == "Connect" || name == "Application") {
        out = Method::Connect;
        return true;
    }
    if (name == "Advise" || name == "Unadvise") {
        out = name == "Advise" ? Method::Advise : Method::Unadvise;
        return true;
    }
    return false;
}

bool TakeCount(Fields& f, int& count, std::string& error)
{
    const auto v = f.Take("count");
    if (!v)
        return true;
    if (*v == "always") {
        count = -1;
        return true;
    }
    const auto value = platform::ParseNumber(*v, 0, std::numeric_limits<int>::max());
    if (!value) {
        error = "count=" + *v + " is not a number or \"always\"";
        return false;
    }
    count = *value;
    return true;
}

bool TakeDelay(Fields& f, platform::Duration& delay, std::string& error)
{
    int ms = 0;
    if (!f.Int("delay-ms", 0, 3600 * 1000, ms, error))
        return false;
    delay = std::chrono::milliseconds(ms);
    return true;
}

bool ParseLift(Fields& f, ServerKind kind, const std::filesystem::path& baseDir, Scenario& s, std::string& error)
{
    Scenario::Lift lift;
    if (!f.OnlyKeys({"channel", "index", "module", "slot", "address", "type", "subtype", "flags", "nvram-access", "iap",
                     "image", "image-hex", "self-test", "self-test-available", "measured", "average", "attempts",
                     "measure-result"},
                    error))
        return false;
    if (!TakeKey(f, kind, AddressRule::Required, lift.key, error))
        return false;
    LiftUnitConfig& c = lift.config;
    if (!f.Int("type", 0, 63, c.type, error) || !f.Int("subtype", 0, 63, c.subtype, error) ||
        !f.Int("flags", 0, 3, c.flags, error) || !f.Bool("nvram-access", c.nvramAccess, error) ||
        !f.Bool("iap", c.iap, error))
        return false;
    SelfTestConfig& t = c.selfTest;
    if (!f.Bool("self-test", t.supported, error) || !f.Bool("self-test-available", t.available, error) ||
        !f.Int("measured", 0, 255, t.measured, error) || !f.Int("average", 0, 255, t.average, error) ||
        !f.Int("attempts", 0, 255, t.attempts, error) || !f.Int("measure-result", 0, 255, t.measureResult, error))
        return false;
    t.attemptsLeft = t.attempts;
    std::optional<std::vector<std::uint8_t>> image;
    if (!TakeBytes(f, "image", baseDir, image, error))
        return false;
    if (image) {
        if (image->size() != kLiftUnitNvramBytes) {
            error = "image has " + std::to_string(image->size()) + " bytes; a lift unit holds " +
                std::to_string(kLiftUnitNvramBytes);
            return false;
        }
        std::copy(image->begin(), image->end(), c.nvram.begin());
    }
    if (!f.Done(error))
        return false;
    s.lifts.push_back(lift);
    return true;
}

bool ParseController(Fields& f, ServerKind kind, const std::filesystem::path& baseDir, Scenario& s, std::string& error)
{
    Scenario::Controller controller;
    if (!f.OnlyKeys({"channel", "index", "module", "slot", "kind", "version", "info3", "info4", "admin-module",
                     "admin-slot", "memory", "memory-hex"},
                    error))
        return false;
    if (!TakeKey(f, kind, AddressRule::Node, controller.key, error))
        return false;
    LinkControllerConfig& c = controller.config;
    if (!f.Int("kind", 0, 63, c.nodeKind, error) || !f.Int("info3", 0, 63, c.info[2], error) ||
        !f.Int("info4", 0, 63, c.info[3], error) || !f.Int("admin-module", 0, 255, c.adminModule, error) ||
        !f.Int("admin-slot", 0, 15, c.adminSlot, error))
        return false;
    if (const auto version = f.Take("version")) {
        const std::string_view text = *version;
        const auto dot = text.find('.');
        const auto major = platform::ParseNumber(text.substr(0, dot), 0, 63);
        const auto minor =
            dot == std::string_view::npos ? std::optional<int>(0) : platform::ParseNumber(text.substr(dot + 1), 0, 63);
        if (!major || !minor) {
            error = "version=" + *version + " is not major.minor (0..63 each)";
            return false;
        }
        c.info[0] = *major;
        c.info[1] = *minor;
    }
    std::optional<std::vector<std::uint8_t>> memory;
    if (!TakeBytes(f, "memory", baseDir, memory, error))
        return false;
    if (memory) {
        if (memory->size() > kControllerMemoryBytes) {
            error = "memory has " + std::to_string(memory->size()) + " bytes; a link controller holds " +
                std::to_string(kControllerMemoryBytes);
            return false;
        }
        memory->resize(kControllerMemoryBytes, 0);
        c.memory = *memory;
    }
    if (!f.Done(error))
        return false;
    s.controllers.push_back(controller);
    return true;
}

bool ParseCallFault(Fields& f, ServerKind kind, Scenario& s, std::string& error)
{
    CallFault fault;
    if (!f.OnlyKeys({"method", "action", "code", "skip", "count", "delay-ms"}, error))
        return false;
    const auto method = f.Take("method");
    if (!method) {
        error = "method is missing";
        return false;
    }
    if (!ParseMethod(*method, kind, fault.method)) {
        error = "\"" + *method + "\" is not a method of the " + server_link::ServerKindName(kind) + " server";
        return false;
    }
    const auto action = f.Take("action");
    if (!action || !ParseCallFaultAction(*action, fault.action)) {
        error = action ? "action=" + *action + " is not fail, no-reply, late or drop" : "action is missing";
        return false;
    }
    if (const auto code = f.Take("code")) {
        if (!ParseHresult(*code, fault.code)) {
            error = "code=" + *code + " is neither a known name nor a number";
            return false;
        }
    }
    if (!f.Int("skip", 0, 1000000, fault.skip, error) || !TakeCount(f, fault.count, error) ||
        !TakeDelay(f, fault.delay, error) || !f.Done(error))
        return false;
    s.callFaults.push_back(fault);
    return true;
}

bool ParseDeviceFault(Fields& f, ServerKind kind, Scenario& s, std::string& error)
{
    DeviceFault fault;
    if (!f.OnlyKeys(
            {"channel", "index", "module", "slot", "address", "request", "at", "action", "skip", "count", "delay-ms"},
            error))
        return false;
    if (!TakeKey(f, kind, AddressRule::Optional, fault.device, error))
        return false;
    if (const auto request = f.Take("request")) {
        if (!ParseRequestKind(*request, fault.request)) {
            error = "request=" + *request + " is not a request kind";
            return false;
        }
    }
    const auto action = f.Take("action");
    if (!action || !ParseDeviceFaultAction(*action, fault.action)) {
        error = action ? "action=" + *action + " is not no-answer, late, refuse or busy" : "action is missing";
        return false;
    }
    if (!f.Int("at", 0, 4095, fault.at, error) || !f.Int("skip", 0, 1000000, fault.skip, error) ||
        !TakeCount(f, fault.count, error) || !TakeDelay(f, fault.delay, error) || !f.Done(error))
        return false;
    s.deviceFaults.push_back(fault);
    return true;
}

bool ParseStation(Fields& f, ServerKind kind, Scenario& s, std::string& error)
{
    Scenario::Station station;
    if (!f.OnlyKeys({"channel", "index", "module", "slot", "address", "type", "subtype", "mecs", "identify", "keys",
                     "display", "display-hex", "rows", "floors", "delay-ms", "junk", "echo-keepalive"},
                    error))
        return false;
    if (!TakeKey(f, kind, AddressRule::Required, station.key, error))
        return false;
    StationConfig& c = station.config;
    int floors = -1;
    if (!f.Int("type", 0, 63, c.type, error) || !f.Int("subtype", 0, 63, c.subtype, error) ||
        !f.Bool("mecs", c.mecs, error) || !f.Bool("identify", c.answersIdentify, error) ||
        !f.Bool("keys", c.answersKeys, error) || !f.Bool("echo-keepalive", c.echoKeepAlive, error) ||
        !f.Int("junk", 0, 100, c.junkDisplays, error) || !f.Int("floors", 0, 99, floors, error) ||
        !TakeDelay(f, c.answerDelay, error))
        return false;
    if (const auto display = f.Take("display")) {
        c.display = platform::Utf8ToCp1251(*display).text;
    } else if (const auto hex = f.Take("display-hex")) {
        std::vector<std::uint8_t> bytes;
        if (!ParseHex(*hex, bytes, error)) {
            error = "display-hex: " + error;
            return false;
        }
        c.display.assign(bytes.begin(), bytes.end());
    }
    if (c.display.size() > kStationDisplayLength) {
        error = "the display holds at most 32 characters";
        return false;
    }
    if (const auto rows = f.Take("rows")) {
        if (!ParseStationRows(*rows, c.rows)) {
            error = "rows=" + *rows + " is not \"oudz value;...\" (4 flags, a value of up to 8)";
            return false;
        }
    } else if (floors > 0) {
        c.rows.assign(static_cast<std::size_t>(floors), StationRow{});
    }
    if (!f.Done(error))
        return false;
    s.stations.push_back(station);
    return true;
}

bool ParseMonitorUnit(Fields& f, ServerKind kind, Scenario& s, std::string& error)
{
    Scenario::MonitorUnit unit;
    if (!f.OnlyKeys({"channel", "index", "module", "slot", "address", "type", "subtype", "format", "floors", "floor",
                     "mode", "subscriptions", "station-code", "flags-hex"},
                    error))
        return false;
    if (!TakeKey(f, kind, AddressRule::Required, unit.key, error))
        return false;
    MonitorUnitConfig& c = unit.config;
    int code = 0;
    if (!f.Int("type", 0, 63, c.type, error) || !f.Int("subtype", 0, 63, c.subtype, error) ||
        !f.Int("format", -1, 2, c.format, error) || !f.Int("floors", 1, 31, c.floors, error) ||
        !f.Int("floor", 1, 31, c.floor, error) || !f.Int("mode", 0, 15, c.mode, error) ||
        !f.Bool("subscriptions", c.takesSubscriptions, error) || !f.Int("station-code", 0, 65535, code, error))
        return false;
    c.stationCode = static_cast<std::uint16_t>(code);
    if (const auto hex = f.Take("flags-hex")) {
        std::vector<std::uint8_t> bytes;
        if (!ParseHex(*hex, bytes, error) || bytes.size() != 4) {
            error = "flags-hex: four sextets";
            return false;
        }
        c.stateFlags = bytes;
    }
    if (!f.Done(error))
        return false;
    s.monitorUnits.push_back(unit);
    return true;
}

bool ParsePush(Fields& f, ServerKind kind, Scenario& s, std::string& error)
{
    if (!f.OnlyKeys({"channel", "index", "frame-hex", "period-ms", "offset-ms"}, error))
        return false;
    PeriodicFrame push;
    int channel = 0;
    if (!TakeChannel(f, kind, channel, error))
        return false;
    push.channel = channel;
    const auto hex = f.Take("frame-hex");
    if (!hex) {
        error = "frame-hex is missing";
        return false;
    }
    if (!ParseHex(*hex, push.frame, error)) {
        error = "frame-hex: " + error;
        return false;
    }
    if (push.frame.empty() || push.frame.size() > server_link::kMaxFrameBytes) {
        error = "frame-hex: 1.." + std::to_string(server_link::kMaxFrameBytes) + " bytes";
        return false;
    }
    int period = 0;
    int offset = 0;
    if (!f.Int("period-ms", 1, 3600 * 1000, period, error, true) ||
        !f.Int("offset-ms", 0, 3600 * 1000, offset, error) || !f.Done(error))
        return false;
    push.period = std::chrono::milliseconds(period);
    push.offset = std::chrono::milliseconds(offset);
    s.pushes.push_back(std::move(push));
    return true;
}

bool ParseLine(std::string_view line, ServerKind kind, const std::filesystem::path& baseDir, Scenario& s,
               std::string& error)
{
    std::size_t i = 0;
    auto word = [&]() {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        return std::string(line.substr(start, i - start));
    };
    const std::string what = word();
    std::string target;
    if (what == "fault")
        target = word();
    Fields f;
    if (!f.Parse(line.substr(i), error))
        return false;
    if (what == "lift")
        return ParseLift(f, kind, baseDir, s, error);
    if (what == "controller")
        return ParseController(f, kind, baseDir, s, error);
    if (what == "station")
        return ParseStation(f, kind, s, error);
    if (what == "monitor-unit")
        return ParseMonitorUnit(f, kind, s, error);
    if (what == "push")
        return ParsePush(f, kind, s, error);
    if (what == "fault" && target == "call")
        return ParseCallFault(f, kind, s, error);
    if (what == "fault" && target == "device")
        return ParseDeviceFault(f, kind, s, error);
    error = what == "fault" ? "fault \"" + target + "\" is neither call nor device"
                            : "\"" + what + "\" is not lift, controller, station, monitor-unit, push or fault";
    return false;
}

} // namespace

bool ParseHresult(const std::string& text, HRESULT& out)
{
    if (ValueOf(kCodes, text, out))
        return true;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        const auto v = platform::ParseNumber<std::uint32_t>(std::string_view(text).substr(2), 0, UINT32_MAX, 16);
        if (!v)
            return false;
        out = static_cast<HRESULT>(*v);
        return true;
    }
    const auto v = platform::ParseNumber<std::int64_t>(text, INT32_MIN, UINT32_MAX);
    if (!v)
        return false;
    out = static_cast<HRESULT>(static_cast<std::uint32_t>(*v));
    return true;
}

bool ParseScenario(std::string_view text, ServerKind kind, const std::filesystem::path& baseDir, Scenario& out,
                   std::string& error)
{
    Scenario parsed;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // A '#' outside quotes starts a comment.
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else if (line[i] == '#' && !quoted) {
                line = line.substr(0, i);
                break;
            }
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        std::string why;
        if (!ParseLine(line, kind, baseDir, parsed, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (end == text.size())
            break;
    }
    out.lifts.insert(out.lifts.end(), parsed.lifts.begin(), parsed.lifts.end());
    out.controllers.insert(out.controllers.end(), parsed.controllers.begin(), parsed.controllers.end());
    out.stations.insert(out.stations.end(), parsed.stations.begin(), parsed.stations.end());
    out.monitorUnits.insert(out.monitorUnits.end(), parsed.monitorUnits.begin(), parsed.monitorUnits.end());
    out.pushes.insert(out.pushes.end(), parsed.pushes.begin(), parsed.pushes.end());
    out.callFaults.insert(out.callFaults.end(), parsed.callFaults.begin(), parsed.callFaults.end());
    out.deviceFaults.insert(out.deviceFaults.end(), parsed.deviceFaults.begin(), parsed.deviceFaults.end());
    return true;
}

bool LoadScenarioFile(const std::filesystem::path& file, ServerKind kind, Scenario& out, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(file, bytes, error))
        return false;
    const std::string text(bytes.begin(), bytes.end());
    if (!ParseScenario(text, kind, file.parent_path(), out, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    return true;
}

void ApplyScenario(const Scenario& scenario, StandInServer& server)
{
    for (const auto& lift : scenario.lifts)
        server.AddLiftUnit(lift.key, lift.config);
    for (const auto& controller : scenario.controllers)
        server.AddLinkController(controller.key, controller.config);
    for (const auto& station : scenario.stations)
        server.AddStation(station.key, station.config);
    for (const auto& unit : scenario.monitorUnits)
        server.AddMonitorUnit(unit.key, unit.config);
    for (const auto& push : scenario.pushes)
        server.AddPeriodicFrame(push);
    for (const auto& fault : scenario.callFaults)
        server.AddCallFault(fault);
    for (const auto& fault : scenario.deviceFaults)
        server.AddDeviceFault(fault);
}

} // namespace peers

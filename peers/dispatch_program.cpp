#include "peers/dispatch_program.h"

#include "peers/options.h"
#include "peers/peer_texts.h"
#include "platform/error_text.h"
#include "platform/regular_file.h"
#include "platform/unicode.h"

#include <cstdint>
#include <optional>

namespace peers {

namespace {

// The parts of `s` between the separators, empty ones included.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// S:NODE:SLOT[:ADDRESS] and as many more numbers of 0..0xFFFFFFFF as `count` asks for.
std::optional<std::vector<long long>> Place(const std::string& text, std::size_t count)
{
    auto n = OptionNumbers(text, count, 0, 0xFFFFFFFFLL);
    if (!n || (*n)[0] > 65535 || (*n)[1] > 255 || (*n)[2] > 15 || (count > 3 && (*n)[3] > 255))
        return std::nullopt;
    return n;
}

// The device given before with the subnet, node, slot and address in n[0..3]; the last such.
DispatchDevice* FindDevice(DispatchConfig& config, const std::vector<long long>& n)
{
    DispatchDevice* found = nullptr;
    for (auto& d : config.devices)
        if (d.subnet == static_cast<int>(n[0]) && d.node == static_cast<int>(n[1]) &&
            d.slot == static_cast<int>(n[2]) && d.address == static_cast<int>(n[3]))
            found = &d;
    return found;
}

// The whole of a file the user named, or the reason it cannot be had.
std::string ReadNamedFile(const std::string& path, std::string& bytes)
{
    platform::RegularFileRead read = platform::ReadRegularFile(path);
    if (!read)
        return FileFailure(FileStep::Read, path, read.error);
    bytes = std::move(read.bytes);
    return {};
}

std::string Ok() { return {}; }

} // namespace

std::string ParseDispatchSwitches(const std::vector<std::string>& args, DispatchSwitches& out)
{
    DispatchConfig& config = out.config;
    bool haveBase = false;
    // A switch whose value is one number of [low, high], stored by `set`.
    const auto number = [](long long low, long long high, std::string reason, auto set) {
        return [=](const std::string& v) {
            const auto n = OptionNumber(v, low, high);
            if (!n)
                return reason;
            set(*n);
            return Ok();
        };
    };
    const auto flag = [](bool& field, bool value) {
        return [&field, value](const std::string&) {
            field = value;
            return Ok();
        };
    };
    const auto path = [](std::string& field) {
        return [&field](const std::string& v) {
            field = v;
            return Ok();
        };
    };
    const auto percent = [&](std::vector<int*> fields) {
        return number(0, 100, "takes a percentage 0..100", [fields](long long p) {
            for (int* f : fields)
                *f = static_cast<int>(p);
        });
    };
    const Option table[] = {
        {"--help", false, flag(out.help, true)},
        {"-h", false, flag(out.help, true)},
        {"--pieces-reversed", false, flag(config.piecesReversed, true)},
        {"--duplicate-pieces", false, flag(config.duplicatePieces, true)},
        {"--bad-pieces", false, flag(config.extraBadPieces, true)},
        {"--withhold-acks", false, flag(config.withholdAcks, true)},
        {"--voice-grant-twice", false, flag(config.voiceGrantTwice, true)},
        {"--no-param-config", false, flag(config.answerParamConfig, false)},
        {"--port", true,
         number(0, 65535, "takes a port number 0..65535", [&](long long v) { config.port = static_cast<int>(v); })},
        {"--bind", true,
         [&](const std::string& v) { return platform::ParseIpv4(v, config.bindIp) ? Ok() : "takes an IPv4 address"; }},
        {"--key-base", true,
         [&](const std::string& v) {
             std::string error;
             if (!LoadKeyBase(v, config.base, error))
                 return error;
             haveBase = true;
             return Ok();
         }},
        {"--account", true,
         [&](const std::string& v) {
             const auto colon = v.find(':');
             if (colon == std::string::npos)
                 return std::string("takes USER:PASSWORD");
             config.accounts.push_back({v.substr(0, colon), v.substr(colon + 1)});
             return Ok();
         }},
        {"--subnet", true,
         [&](const std::string& v) {
             const auto n = Place(v, 3);
             if (!n)
                 return std::string("takes SUBNET:NODE:SLOT (0..65535, 0..255, 0..15)");
             config.subnets[static_cast<int>((*n)[0])] = {static_cast<int>((*n)[1]), static_cast<int>((*n)[2])};
             return Ok();
         }},
        {"--undeclared", true,
         [&](const std::string& v) {
             if (v != "short" && v != "silent")
                 return std::string("takes short or silent");
             config.undeclaredShortAnswer = v == "short";
             return Ok();
         }},
        {"--slot", true,
         [&](const std::string& v) {
             const auto n = Place(v, 3);
             if (!n)
                 return std::string("takes SUBNET:NODE:SLOT (0..65535, 0..255, 0..15)");
             config.declaredSlots.insert(
                 {static_cast<int>((*n)[0]), static_cast<int>((*n)[1]), static_cast<int>((*n)[2])});
             return Ok();
         }},
        {"--param-config", true,
         [&](const std::string& v) {
             const auto n = OptionNumbers(v, 3, 0, 0xFFFFFFFFLL);
             if (!n || (*n)[0] > 65535)
                 return std::string("takes TOTAL:CRC:CFG (TOTAL 0..65535)");
             config.deviceTotal = static_cast<std::uint16_t>((*n)[0]);
             config.configCrc = static_cast<std::uint32_t>((*n)[1]);
             config.configCfg = static_cast<std::uint32_t>((*n)[2]);
             return Ok();
         }},
        {"--text", true,
         [&](const std::string& v) {
             const auto colon = v.find(':');
             const auto n = OptionNumber(std::string_view(v).substr(0, colon), 0, 65535);
             if (colon == std::string::npos || !n)
                 return std::string("takes NUMBER:FILE (0..65535)");
             std::string bytes;
             if (std::string error = ReadNamedFile(v.substr(colon + 1), bytes); !error.empty())
                 return error;
             config.texts[static_cast<int>(*n)] = platform::Utf8ToUtf16(bytes).text;
             return Ok();
         }},
        {"--piece-units", true,
         number(1, 118, "takes 1..118", [&](long long v) { config.pieceUnits = static_cast<int>(v); })},
        {"--drop-piece", true,
         number(1, 65535, "takes a piece index 1..65535",
                [&](long long v) { config.dropPiecesOnce.insert(static_cast<int>(v)); })},
        {"--device", true,
         [&](const std::string& v) {
             const auto parts = Split(v, ':');
             const auto n = parts.size() == 5 ? Place(v.substr(0, v.rfind(':')), 4) : std::nullopt;
             if (!n)
                 return std::string("takes SUBNET:NODE:SLOT:ADDRESS:KIND");
             DispatchDevice d;
             d.subnet = static_cast<int>((*n)[0]);
             d.node = static_cast<int>((*n)[1]);
             d.slot = static_cast<int>((*n)[2]);
             d.address = static_cast<int>((*n)[3]);
             if (parts[4] == "unit")
                 d.kind = DispatchDevice::Kind::LiftUnit;
             else if (parts[4] == "station")
                 d.kind = DispatchDevice::Kind::Station;
             else if (parts[4] == "silent")
                 d.kind = DispatchDevice::Kind::Silent;
             else if (parts[4] == "refusing")
                 d.kind = DispatchDevice::Kind::Refusing;
             else if (parts[4] == "plain")
                 d.kind = DispatchDevice::Kind::PlainUnit;
             else
                 return std::string("the kind is unit, station, plain, silent or refusing");
             config.devices.push_back(d);
             return Ok();
         }},
        {"--state", true,
         [&](const std::string& v) {
             const auto parts = Split(v, ':');
             const auto n = parts.size() == 5 ? Place(v.substr(0, v.rfind(':')), 4) : std::nullopt;
             if (!n)
                 return std::string("takes SUBNET:NODE:SLOT:ADDRESS:FLAGS");
             DispatchDevice* found = FindDevice(config, *n);
             if (found == nullptr)
                 return std::string("names no --device given before it");
             std::vector<int> flags;
             if (parts[4] != "-") {
                 for (const std::string& f : Split(parts[4], ',')) {
                     const auto bit = OptionNumber(f, 0, 34);
                     if (!bit)
                         return std::string("the flags are 0..34, or - for none");
                     flags.push_back(static_cast<int>(*bit));
                 }
             }
             found->answersState = true;
             found->stateFlags = std::move(flags);
             return Ok();
         }},
        {"--main-state", true,
         [&](const std::string& v) {
             const auto n = Place(v, 7);
             if (!n || (*n)[4] < 1 || (*n)[4] > 31 || (*n)[5] < 1 || (*n)[5] > 31 || (*n)[6] > 63)
                 return std::string("takes SUBNET:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE (floors 1..31, state 0..63)");
             DispatchDevice* found = FindDevice(config, *n);
             if (found == nullptr)
                 return std::string("names no --device given before it");
             found->answersMainState = true;
             found->floor = static_cast<int>((*n)[4]);
             found->floors = static_cast<int>((*n)[5]);
             found->mainStateByte = static_cast<int>((*n)[6]);
             return Ok();
         }},
        {"--voice-port", true,
         number(0, 65535, "takes a port number 0..65535",
                [&](long long v) {
                    config.voice.enabled = true;
                    config.voice.port = static_cast<int>(v);
                })},
        {"--voice-answer", true,
         [&](const std::string& v) {
             if (v == "grant")
                 config.voiceCode = 1;
             else if (v == "refuse")
                 config.voiceCode = 3;
             else if (v == "silent")
                 config.voiceSilent = true;
             else
                 return std::string("takes grant, refuse or silent");
             return Ok();
         }},
        {"--voice-end-after", true,
         number(0, 3600000, "takes milliseconds 0..3600000",
                [&](long long v) { config.voiceEndAfterMs = static_cast<int>(v); })},
        {"--voice-source", true,
         [&](const std::string& v) {
             const auto parts = Split(v, ':');
             if (parts[0] == "tone" && parts.size() <= 3) {
                 const auto hz = parts.size() > 1 ? OptionNumber(parts[1], 1, 3999) : std::optional<long long>(440);
                 if (!hz)
                     return std::string("takes tone:HZ of 1..3999 Hz");
                 const auto amplitude =
                     parts.size() > 2 ? OptionNumber(parts[2], 0, 32767) : std::optional<long long>(8000);
                 if (!amplitude)
                     return std::string("takes tone:HZ:AMPLITUDE of 0..32767");
                 config.voice.source = VoicePeerConfig::Source::Tone;
                 if (parts.size() > 1)
                     config.voice.toneHz = static_cast<double>(*hz);
                 if (parts.size() > 2)
                     config.voice.toneAmplitude = static_cast<int>(*amplitude);
             } else if (v == "silence") {
                 config.voice.source = VoicePeerConfig::Source::Silence;
             } else if (v == "crafted") {
                 config.voice.source = VoicePeerConfig::Source::Crafted;
             } else if (v.rfind("speech:", 0) == 0) {
                 std::string raw;
                 if (std::string error = ReadNamedFile(v.substr(7), raw); !error.empty())
                     return error;
                 if (raw.size() < 2)
                     return v.substr(7) + " holds no samples";
                 config.voice.speech.resize(raw.size() / 2);
                 for (std::size_t k = 0; k < config.voice.speech.size(); ++k)
                     config.voice.speech[k] = static_cast<std::int16_t>(
                         static_cast<std::uint8_t>(raw[2 * k]) | (static_cast<std::uint8_t>(raw[2 * k + 1]) << 8));
                 config.voice.source = VoicePeerConfig::Source::Speech;
             } else {
                 return std::string("takes tone[:HZ[:AMPLITUDE]], speech:FILE, crafted or silence");
             }
             return Ok();
         }},
        {"--voice-period", true,
         number(1, 60000, "takes milliseconds 1..60000",
                [&](long long v) { config.voice.periodMs = static_cast<int>(v); })},
        {"--voice-mode", true,
         number(0, 255, "takes 0..255", [&](long long v) { config.voice.mode = static_cast<int>(v); })},
        {"--voice-switch-after", true,
         number(0, 1000000, "takes a datagram count 0..1000000",
                [&](long long v) { config.voice.switchAfter = static_cast<int>(v); })},
        {"--voice-oversize", true,
         [&](const std::string& v) {
             const auto n = OptionNumbers(v, 2, 0, 1000000);
             if (!n || (*n)[1] > 65000)
                 return std::string("takes AFTER:BYTES (0..1000000, 0..65000)");
             config.voice.oversizeAfter = static_cast<int>((*n)[0]);
             config.voice.oversizeBytes = static_cast<int>((*n)[1]);
             return Ok();
         }},
        {"--voice-record", true, path(out.voiceRecordPath)},
        {"--voice-audio", true, path(out.voiceAudioPath)},
        {"--voice-code", true,
         number(0, 15, "takes 0..15", [&](long long v) { config.voiceCode = static_cast<int>(v); })},
        {"--loss", true, percent({&config.toHandheld.lossPercent, &config.fromHandheld.lossPercent})},
        {"--loss-out", true, percent({&config.toHandheld.lossPercent})},
        {"--loss-in", true, percent({&config.fromHandheld.lossPercent})},
        {"--duplicate", true, percent({&config.toHandheld.duplicatePercent, &config.fromHandheld.duplicatePercent})},
        {"--reorder", true, percent({&config.toHandheld.reorderPercent, &config.fromHandheld.reorderPercent})},
        {"--delay", true,
         number(0, 60000, "takes milliseconds 0..60000",
                [&](long long v) { config.toHandheld.delayMs = static_cast<int>(v); })},
        {"--answer-delay", true,
         number(0, 60000, "takes milliseconds 0..60000",
                [&](long long v) { config.answerDelayMs = static_cast<int>(v); })},
        {"--seed", true,
         number(0, 0xFFFFFFFFLL, "takes a number 0..4294967295",
                [&](long long v) { config.seed = static_cast<std::uint32_t>(v); })},
        {"--record", true, path(out.recordPath)},
    };
    if (std::string error = ParseOptions(args, table); !error.empty())
        return error;
    if (out.help)
        return {};
    if (!haveBase)
        return SwitchError("--key-base", {}, "required: FILE of 32 hex digits, mode 0600");
    if (config.accounts.empty())
        return SwitchError("--account", {}, "required at least once: USER:PASSWORD");
    config.record = !out.recordPath.empty();
    config.keepCommands = false;
    return {};
}

} // namespace peers

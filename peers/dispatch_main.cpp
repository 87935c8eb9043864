// The stand-in dispatch server as a program:
//   stand_in_dispatch --key-base FILE --account USER:PASSWORD [--port N] [--bind ADDRESS]
//       [--subnet S:NODE:SLOT]... [--undeclared short|silent] [--slot S:NODE:SLOT]...
//       [--param-config TOTAL:CRC:CFG | --no-param-config] [--text N:FILE]... [--piece-units N]
//       [--pieces-reversed] [--drop-piece I]... [--duplicate-pieces] [--bad-pieces]
//       [--device S:NODE:SLOT:ADDRESS:unit|station|plain|silent|refusing]... [--voice-code C]
//       [--state S:NODE:SLOT:ADDRESS:FLAG,FLAG...|-]... (a device's answer to 57/1)
//       [--main-state S:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE]... (its answers to 58/10, 58/5)
//       [--loss P] [--loss-out P] [--loss-in P] [--duplicate P] [--reorder P] [--delay MS]
//       [--answer-delay MS] [--withhold-acks] [--seed N] [--record FILE]
//       [--voice-port N] [--voice-answer grant|refuse|silent] [--voice-grant-twice]
//       [--voice-end-after MS] [--voice-source tone[:HZ[:AMPLITUDE]]|speech:FILE|crafted|silence]
//       [--voice-period MS] [--voice-mode M] [--voice-switch-after N]
//       [--voice-oversize AFTER:BYTES] [--voice-record FILE] [--voice-audio FILE]
// It prints the bound port on a line of its own (with --voice-port a second line "voice PORT
// SECOND" follows: the voice port and the port it switches to), serves until SIGTERM or
// SIGINT, then writes the record of every datagram to --record (kept only when asked for), the
// voice port's datagrams to --voice-record and the audio it decoded (raw 8 kHz mono s16le) to --voice-audio, and
// exits 0. SIGUSR1 sends a close packet to every peer, SIGUSR2 an empty datagram, SIGHUP ends
// the voice link ("ended", 6). Configuration text files are UTF-8; a speech file is raw 8 kHz
// mono s16le. This is a test peer: accounts given on the command line are visible to other
// local users.

#include "peers/dispatch_server.h"
#include "platform/unicode.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

bool Number(const std::string& s, long long lo, long long hi, long long& out)
{
    try {
        std::size_t used = 0;
        out = std::stoll(s, &used, 0);
        return used == s.size() && out >= lo && out <= hi;
    } catch (...) {
        return false;
    }
}

bool Numbers(const std::string& s, std::size_t count, std::vector<long long>& out)
{
    const auto parts = Split(s, ':');
    if (parts.size() != count)
        return false;
    out.clear();
    for (const auto& p : parts) {
        long long v = 0;
        if (!Number(p, 0, 0xFFFFFFFFLL, v))
            return false;
        out.push_back(v);
    }
    return true;
}

int Fail(const char* program, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    return 2;
}

// The device given before with the subnet, node, slot and address in n[0..3]; the last such.
peers::DispatchDevice* FindDevice(peers::DispatchConfig& config, const std::vector<long long>& n)
{
    peers::DispatchDevice* found = nullptr;
    for (auto& d : config.devices)
        if (d.subnet == static_cast<int>(n[0]) && d.node == static_cast<int>(n[1]) &&
            d.slot == static_cast<int>(n[2]) && d.address == static_cast<int>(n[3]))
            found = &d;
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "stand_in_dispatch";
    peers::DispatchConfig config;
    std::string recordPath;
    std::string voiceRecordPath;
    std::string voiceAudioPath;
    bool haveBase = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto flag = [&](const char* name) { return arg == name; };
        if (flag("--pieces-reversed")) {
            config.piecesReversed = true;
            continue;
        }
        if (flag("--duplicate-pieces")) {
            config.duplicatePieces = true;
            continue;
        }
        if (flag("--bad-pieces")) {
            config.extraBadPieces = true;
            continue;
        }
        if (flag("--withhold-acks")) {
            config.withholdAcks = true;
            continue;
        }
        if (flag("--voice-grant-twice")) {
            config.voiceGrantTwice = true;
            continue;
        }
        if (flag("--no-param-config")) {
            config.answerParamConfig = false;
            continue;
        }
        if (i + 1 >= argc)
            return Fail(program, arg + " needs a value");
        const std::string value = argv[++i];
        std::vector<long long> n;
        long long v = 0;
        if (flag("--port")) {
            if (!Number(value, 0, 65535, v))
                return Fail(program, "--port " + value + " is not a port number");
            config.port = static_cast<int>(v);
        } else if (flag("--bind")) {
            if (!platform::ParseIpv4(value, config.bindIp))
                return Fail(program, "--bind " + value + " is not an IPv4 address");
        } else if (flag("--key-base")) {
            std::string error;
            if (!LoadKeyBase(value, config.base, error))
                return Fail(program, error);
            haveBase = true;
        } else if (flag("--account")) {
            const auto colon = value.find(':');
            if (colon == std::string::npos)
                return Fail(program, "--account needs USER:PASSWORD");
            config.accounts.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else if (flag("--subnet")) {
            if (!Numbers(value, 3, n) || n[0] > 65535 || n[1] > 255 || n[2] > 15)
                return Fail(program, "--subnet needs SUBNET:NODE:SLOT");
            config.subnets[static_cast<int>(n[0])] = {static_cast<int>(n[1]), static_cast<int>(n[2])};
        } else if (flag("--undeclared")) {
            if (value != "short" && value != "silent")
                return Fail(program, "--undeclared takes short or silent");
            config.undeclaredShortAnswer = value == "short";
        } else if (flag("--slot")) {
            if (!Numbers(value, 3, n))
                return Fail(program, "--slot needs SUBNET:NODE:SLOT");
            config.declaredSlots.insert({static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2])});
        } else if (flag("--param-config")) {
            if (!Numbers(value, 3, n) || n[0] > 65535)
                return Fail(program, "--param-config needs TOTAL:CRC:CFG");
            config.deviceTotal = static_cast<std::uint16_t>(n[0]);
            config.configCrc = static_cast<std::uint32_t>(n[1]);
            config.configCfg = static_cast<std::uint32_t>(n[2]);
        } else if (flag("--text")) {
            const auto colon = value.find(':');
            if (colon == std::string::npos || !Number(value.substr(0, colon), 0, 65535, v))
                return Fail(program, "--text needs NUMBER:FILE");
            std::ifstream in(value.substr(colon + 1), std::ios::binary);
            if (!in)
                return Fail(program, "cannot read " + value.substr(colon + 1));
            std::ostringstream text;
            text << in.rdbuf();
            config.texts[static_cast<int>(v)] = platform::Utf8ToUtf16(text.str()).text;
        } else if (flag("--piece-units")) {
            if (!Number(value, 1, 118, v))
                return Fail(program, "--piece-units takes 1..118");
            config.pieceUnits = static_cast<int>(v);
        } else if (flag("--drop-piece")) {
            if (!Number(value, 1, 65535, v))
                return Fail(program, "--drop-piece takes a piece index");
            config.dropPiecesOnce.insert(static_cast<int>(v));
        } else if (flag("--device")) {
            const auto parts = Split(value, ':');
            if (parts.size() != 5 || !Numbers(parts[0] + ":" + parts[1] + ":" + parts[2] + ":" + parts[3], 4, n))
                return Fail(program, "--device needs SUBNET:NODE:SLOT:ADDRESS:KIND");
            peers::DispatchDevice d;
            d.subnet = static_cast<int>(n[0]);
            d.node = static_cast<int>(n[1]);
            d.slot = static_cast<int>(n[2]);
            d.address = static_cast<int>(n[3]);
            if (parts[4] == "unit")
                d.kind = peers::DispatchDevice::Kind::LiftUnit;
            else if (parts[4] == "station")
                d.kind = peers::DispatchDevice::Kind::Station;
            else if (parts[4] == "silent")
                d.kind = peers::DispatchDevice::Kind::Silent;
            else if (parts[4] == "refusing")
                d.kind = peers::DispatchDevice::Kind::Refusing;
            else if (parts[4] == "plain")
                d.kind = peers::DispatchDevice::Kind::PlainUnit;
            else
                return Fail(program, "device kind must be unit, station, plain, silent or refusing");
            config.devices.push_back(d);
        } else if (flag("--state")) {
            const auto parts = Split(value, ':');
            if (parts.size() != 5 || !Numbers(parts[0] + ":" + parts[1] + ":" + parts[2] + ":" + parts[3], 4, n))
                return Fail(program, "--state needs SUBNET:NODE:SLOT:ADDRESS:FLAGS");
            peers::DispatchDevice* found = FindDevice(config, n);
            if (found == nullptr)
                return Fail(program, "--state names no --device given before it");
            found->answersState = true;
            found->stateFlags.clear();
            if (parts[4] != "-") {
                for (const std::string& f : Split(parts[4], ',')) {
                    if (!Number(f, 0, 34, v))
                        return Fail(program, "--state flags are 0..34");
                    found->stateFlags.push_back(static_cast<int>(v));
                }
            }
        } else if (flag("--main-state")) {
            if (!Numbers(value, 7, n) || n[4] < 1 || n[4] > 31 || n[5] < 1 || n[5] > 31 || n[6] > 63)
                return Fail(program, "--main-state needs SUBNET:NODE:SLOT:ADDRESS:FLOOR:FLOORS:STATE (floors 1..31)");
            peers::DispatchDevice* found = FindDevice(config, n);
            if (found == nullptr)
                return Fail(program, "--main-state names no --device given before it");
            found->answersMainState = true;
            found->floor = static_cast<int>(n[4]);
            found->floors = static_cast<int>(n[5]);
            found->mainStateByte = static_cast<int>(n[6]);
        } else if (flag("--voice-port")) {
            if (!Number(value, 0, 65535, v))
                return Fail(program, "--voice-port " + value + " is not a port number");
            config.voice.enabled = true;
            config.voice.port = static_cast<int>(v);
        } else if (flag("--voice-answer")) {
            if (value == "grant")
                config.voiceCode = 1;
            else if (value == "refuse")
                config.voiceCode = 3;
            else if (value == "silent")
                config.voiceSilent = true;
            else
                return Fail(program, "--voice-answer takes grant, refuse or silent");
        } else if (flag("--voice-end-after")) {
            if (!Number(value, 0, 3600000, v))
                return Fail(program, "--voice-end-after takes milliseconds");
            config.voiceEndAfterMs = static_cast<int>(v);
        } else if (flag("--voice-source")) {
            const auto parts = Split(value, ':');
            if (!parts.empty() && parts[0] == "tone" && parts.size() <= 3) {
                config.voice.source = peers::VoicePeerConfig::Source::Tone;
                if (parts.size() > 1) {
                    if (!Number(parts[1], 1, 3999, v))
                        return Fail(program, "--voice-source tone:HZ takes 1..3999 Hz");
                    config.voice.toneHz = static_cast<double>(v);
                }
                if (parts.size() > 2) {
                    if (!Number(parts[2], 0, 32767, v))
                        return Fail(program, "--voice-source tone:HZ:AMPLITUDE takes 0..32767");
                    config.voice.toneAmplitude = static_cast<int>(v);
                }
            } else if (value == "silence") {
                config.voice.source = peers::VoicePeerConfig::Source::Silence;
            } else if (value == "crafted") {
                config.voice.source = peers::VoicePeerConfig::Source::Crafted;
            } else if (value.rfind("speech:", 0) == 0) {
                std::ifstream in(value.substr(7), std::ios::binary);
                const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (!in && raw.empty())
                    return Fail(program, "cannot read " + value.substr(7));
                if (raw.size() < 2)
                    return Fail(program, value.substr(7) + " holds no samples");
                config.voice.speech.resize(raw.size() / 2);
                for (std::size_t k = 0; k < config.voice.speech.size(); ++k)
                    config.voice.speech[k] = static_cast<std::int16_t>(
                        static_cast<std::uint8_t>(raw[2 * k]) | (static_cast<std::uint8_t>(raw[2 * k + 1]) << 8));
                config.voice.source = peers::VoicePeerConfig::Source::Speech;
            } else {
                return Fail(program, "--voice-source takes tone[:HZ[:AMPLITUDE]], speech:FILE, crafted or silence");
            }
        } else if (flag("--voice-period")) {
            if (!Number(value, 1, 60000, v))
                return Fail(program, "--voice-period takes milliseconds");
            config.voice.periodMs = static_cast<int>(v);
        } else if (flag("--voice-mode")) {
            if (!Number(value, 0, 255, v))
                return Fail(program, "--voice-mode takes 0..255");
            config.voice.mode = static_cast<int>(v);
        } else if (flag("--voice-switch-after")) {
            if (!Number(value, 0, 1000000, v))
                return Fail(program, "--voice-switch-after takes a datagram count");
            config.voice.switchAfter = static_cast<int>(v);
        } else if (flag("--voice-oversize")) {
            if (!Numbers(value, 2, n) || n[1] > 65000)
                return Fail(program, "--voice-oversize needs AFTER:BYTES");
            config.voice.oversizeAfter = static_cast<int>(n[0]);
            config.voice.oversizeBytes = static_cast<int>(n[1]);
        } else if (flag("--voice-record")) {
            voiceRecordPath = value;
        } else if (flag("--voice-audio")) {
            voiceAudioPath = value;
        } else if (flag("--voice-code")) {
            if (!Number(value, 0, 15, v))
                return Fail(program, "--voice-code takes 0..15");
            config.voiceCode = static_cast<int>(v);
        } else if (flag("--loss") || flag("--loss-out") || flag("--loss-in") || flag("--duplicate") ||
                   flag("--reorder")) {
            if (!Number(value, 0, 100, v))
                return Fail(program, arg + " takes a percentage");
            const int p = static_cast<int>(v);
            if (flag("--loss") || flag("--loss-out"))
                config.toHandheld.lossPercent = p;
            if (flag("--loss") || flag("--loss-in"))
                config.fromHandheld.lossPercent = p;
            if (flag("--duplicate"))
                config.toHandheld.duplicatePercent = config.fromHandheld.duplicatePercent = p;
            if (flag("--reorder"))
                config.toHandheld.reorderPercent = config.fromHandheld.reorderPercent = p;
        } else if (flag("--delay")) {
            if (!Number(value, 0, 60000, v))
                return Fail(program, "--delay takes milliseconds");
            config.toHandheld.delayMs = static_cast<int>(v);
        } else if (flag("--answer-delay")) {
            if (!Number(value, 0, 60000, v))
                return Fail(program, "--answer-delay takes milliseconds");
            config.answerDelayMs = static_cast<int>(v);
        } else if (flag("--seed")) {
            if (!Number(value, 0, 0xFFFFFFFFLL, v))
                return Fail(program, "--seed takes a number");
            config.seed = static_cast<std::uint32_t>(v);
        } else if (flag("--record")) {
            recordPath = value;
        } else {
            return Fail(program, "unknown option " + arg);
        }
    }
    if (!haveBase)
        return Fail(program, "--key-base FILE is required (32 hex digits, mode 0600)");
    if (config.accounts.empty())
        return Fail(program, "at least one --account USER:PASSWORD is required");
    config.record = !recordPath.empty();
    config.keepCommands = false;

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    peers::DispatchServer server(config);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    std::printf("%d\n", server.Port());
    if (server.Voice())
        std::printf("voice %d %d\n", server.VoicePort(), server.Voice()->SecondPort());
    std::fflush(stdout);
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0)
            continue;
        if (sig == SIGUSR1) {
            server.SendClose();
        } else if (sig == SIGUSR2) {
            server.SendEmptyDatagram();
        } else if (sig == SIGHUP) {
            server.SendVoiceAnswer(6);
        } else {
            break;
        }
    }
    server.Stop();
    if (!recordPath.empty()) {
        std::ofstream out(recordPath, std::ios::trunc);
        for (const auto& r : server.Records())
            out << peers::FormatRecord(r) << '\n';
    }
    if (server.Voice() && !voiceRecordPath.empty()) {
        std::ofstream out(voiceRecordPath, std::ios::trunc);
        for (const auto& r : server.Voice()->Records())
            out << peers::FormatVoiceRecord(r, server.Voice()->Origin()) << '\n';
    }
    if (server.Voice() && !voiceAudioPath.empty()) {
        std::ofstream out(voiceAudioPath, std::ios::binary | std::ios::trunc);
        for (std::int16_t sample : server.Voice()->ReceivedAudio()) {
            const char bytes[2] = {static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF)};
            out.write(bytes, 2);
        }
    }
    return 0;
}

// The stand-in dispatch server as a program, with the switches of peers/dispatch_program.h.
// It prints the bound port on a line of its own (with --voice-port a second line "voice PORT
// SECOND" follows: the voice port and the port it switches to), serves until SIGTERM or
// SIGINT, then writes the record of every datagram to --record (kept only when asked for), the
// voice port's datagrams to --voice-record and the audio it decoded (raw 8 kHz mono s16le) to --voice-audio, and
// exits 0. SIGUSR1 sends a close packet to every peer, SIGUSR2 an empty datagram, SIGHUP ends
// the voice link ("ended", 6). This is a test peer: accounts given on the command line are
// visible to other local users.

#include "peers/dispatch_program.h"
#include "peers/options.h"
#include "peers/peer_texts.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "stand_in_dispatch";
    peers::DispatchSwitches switches;
    const std::string message =
        peers::ParseDispatchSwitches(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), switches);
    if (!message.empty())
        return peers::FailOnSwitches(program, message, peers::kDispatchUsage);
    if (switches.help) {
        peers::PrintUsage(program, peers::kDispatchUsage);
        return 0;
    }
    const peers::DispatchConfig& config = switches.config;
    const std::string& recordPath = switches.recordPath;
    const std::string& voiceRecordPath = switches.voiceRecordPath;
    const std::string& voiceAudioPath = switches.voiceAudioPath;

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
    // Each through the one writer: a link keeps leading to its file, a folder or a pipe in
    // its place is refused with its reason.
    int failed = 0;
    const auto write = [&](const std::string& path, const std::string& bytes) {
        if (const int code = platform::ReplaceFileContent(path, bytes); code != 0) {
            std::fprintf(stderr, "%s: %s\n", program, peers::FileFailure(peers::FileStep::Write, path, code).c_str());
            failed = 1;
        }
    };
    if (!recordPath.empty()) {
        std::string text;
        for (const auto& r : server.Records())
            text += peers::FormatRecord(r) + '\n';
        write(recordPath, text);
    }
    if (server.Voice() && !voiceRecordPath.empty()) {
        std::string text;
        for (const auto& r : server.Voice()->Records())
            text += peers::FormatVoiceRecord(r, server.Voice()->Origin()) + '\n';
        write(voiceRecordPath, text);
    }
    if (server.Voice() && !voiceAudioPath.empty()) {
        std::string bytes;
        for (std::int16_t sample : server.Voice()->ReceivedAudio()) {
            bytes.push_back(static_cast<char>(sample & 0xFF));
            bytes.push_back(static_cast<char>((sample >> 8) & 0xFF));
        }
        write(voiceAudioPath, bytes);
    }
    return failed;
}

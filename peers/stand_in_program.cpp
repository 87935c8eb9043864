#include "peers/stand_in_program.h"

#include "peers/scenario.h"
#include "peers/stand_in_server.h"
#include "platform/error_text.h"
#include "platform/regular_file.h"
#include "platform/text.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace peers {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

void Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--port N] [--bind ADDRESS] [--scenario FILE]... [--set \"LINE\"]... [--record FILE]"
                 " [--live FILE]\n",
                 program);
}

} // namespace

int RunStandInProgram(int argc, char** argv, server_link::ServerKind kind)
{
    const char* program = argc > 0 ? argv[0] : "stand_in";
    StandInOptions options;
    options.kind = kind;
    Scenario scenario;
    std::string recordPath;
    std::string livePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        std::string error;
        if (arg == "--help" || arg == "-h") {
            Usage(program);
            return 0;
        }
        if (!hasValue) {
            std::fprintf(stderr, "%s: %s needs a value\n", program, arg.c_str());
            Usage(program);
            return kExitUsage;
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            const auto port = platform::ParseNumber<unsigned>(value, 0, 65535);
            if (!port) {
                std::fprintf(stderr, "%s: --port %s is not a port number 0..65535\n", program, value.c_str());
                return kExitUsage;
            }
            options.port = static_cast<std::uint16_t>(*port);
        } else if (arg == "--bind") {
            options.bindAddress = value;
        } else if (arg == "--record") {
            recordPath = value;
        } else if (arg == "--live") {
            livePath = value;
        } else if (arg == "--scenario") {
            if (!LoadScenarioFile(value, kind, scenario, error)) {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return kExitUsage;
            }
        } else if (arg == "--set") {
            if (!ParseScenario(value, kind, ".", scenario, error)) {
                std::fprintf(stderr, "%s: --set: %s\n", program, error.c_str());
                return kExitUsage;
            }
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
            Usage(program);
            return kExitUsage;
        }
    }

    // The stop signals are taken by sigwait below; every thread started from here on inherits
    // the blocked mask, so none of them is interrupted by them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The record's lines as they happen, for a test that waits for an event while it runs;
    // opened before the server so that it outlives it.
    // A folder or a named pipe in its place is refused, not waited on.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> live(nullptr, &std::fclose);
    if (!livePath.empty()) {
        const int fd = platform::OpenRegularFileForWriting(livePath);
        if (fd >= 0)
            live.reset(fdopen(fd, "a"));
        if (!live) {
            const int error = errno;
            if (fd >= 0)
                close(fd);
            std::fprintf(stderr, "%s: --live %s: cannot be written: %s\n", program, livePath.c_str(),
                         platform::ErrorText(error).c_str());
            return kExitUsage;
        }
    }
    StandInServer server(options);
    ApplyScenario(scenario, server);
    if (live)
        server.WatchRecord([file = live.get()](const RecordedEvent& e) {
            std::fprintf(file, "%s\n", e.ToText().c_str());
            std::fflush(file);
        });
    std::string reason;
    if (FAILED(server.Start(&reason))) {
        std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
        return kExitFailure;
    }
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    server.Stop();
    if (!recordPath.empty() && !server.WriteRecord(recordPath, reason)) {
        std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
        return kExitFailure;
    }
    return 0;
}

} // namespace peers

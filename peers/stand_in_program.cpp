#include "peers/stand_in_program.h"

#include "peers/options.h"
#include "peers/peer_texts.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/regular_file.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace peers {

namespace {

constexpr int kExitFailure = 1;

} // namespace

std::string ParseStandInSwitches(const std::vector<std::string>& args, server_link::ServerKind kind,
                                 StandInSwitches& out)
{
    out.options.kind = kind;
    const auto help = [&](const std::string&) {
        out.help = true;
        return std::string();
    };
    // A file's own error names the file already.
    const auto reason = [](const std::string& value, std::string error) {
        if (error.rfind(value + ": ", 0) == 0)
            error.erase(0, value.size() + 2);
        return error;
    };
    const Option table[] = {
        {"--help", false, help},
        {"-h", false, help},
        {"--port", true,
         [&](const std::string& v) -> std::string {
             const auto port = OptionNumber(v, 0, 65535);
             if (!port)
                 return "takes a port number 0..65535";
             out.options.port = static_cast<std::uint16_t>(*port);
             return {};
         }},
        {"--bind", true,
         [&](const std::string& v) {
             out.options.bindAddress = v;
             return std::string();
         }},
        {"--record", true,
         [&](const std::string& v) {
             out.recordPath = v;
             return std::string();
         }},
        {"--live", true,
         [&](const std::string& v) {
             out.livePath = v;
             return std::string();
         }},
        {"--scenario", true,
         [&](const std::string& v) {
             std::string error;
             return LoadScenarioFile(v, kind, out.scenario, error) ? std::string() : reason(v, error);
         }},
        {"--set", true,
         [&](const std::string& v) {
             std::string error;
             return ParseScenario(v, kind, ".", out.scenario, error) ? std::string() : error;
         }},
    };
    return ParseOptions(args, table);
}

int RunStandInProgram(int argc, char** argv, server_link::ServerKind kind)
{
    const char* program = argc > 0 ? argv[0] : "stand_in";
    StandInSwitches switches;
    const std::string message =
        ParseStandInSwitches(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), kind, switches);
    if (!message.empty())
        return FailOnSwitches(program, message, kStandInUsage);
    if (switches.help) {
        PrintUsage(program, kStandInUsage);
        return 0;
    }
    const std::string& recordPath = switches.recordPath;
    StandInOptions options = switches.options;
    options.record = !recordPath.empty();
    const Scenario& scenario = switches.scenario;
    const std::string& livePath = switches.livePath;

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
        int error = platform::ReplaceFileContent(livePath, {});
        if (error == 0)
            live.reset(platform::OpenStreamForAppend(livePath));
        if (!live) {
            error = error != 0 ? error : errno;
            return FailOnSwitches(program, SwitchError("--live", "", FileFailure(FileStep::Write, livePath, error)),
                                  kStandInUsage);
        }
    }
    // The record is written at the end of the run: a place that cannot take it is said now,
    // before the run whose record would be lost.
    if (!recordPath.empty()) {
        if (const int error = platform::CheckFileWritable(recordPath); error != 0)
            return FailOnSwitches(program, SwitchError("--record", "", FileFailure(FileStep::Write, recordPath, error)),
                                  kStandInUsage);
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

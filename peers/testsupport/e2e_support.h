#pragma once

// What the end-to-end tests of the desktop programs share: files read and written whole, the
// hex form of the stand-in's record and its "key=value" fields, and a child process started
// with its own folder, environment and output files (or its stdout on a pipe), stopped by its pid. Header only; for
// tests.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testsupport/test_wait.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// A bound on how long a process may take in real time; a run that passes it failed.
inline constexpr auto kProcessLimit = 60s;

// Whether `holds` came true within `limit`, looked at every `poll`: how a test waits for
// another process to do something (the bound is real time, no measure of the process).
template <class Pred>
bool Until(Pred holds, std::chrono::steady_clock::duration limit = 20s, std::chrono::milliseconds poll = 10ms)
{
    return platform::testing::Eventually(std::move(holds), limit, poll);
}

inline Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Lines ReadLinesOf(const fs::path& path)
{
    Lines lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::string Hex(const Bytes& bytes)
{
    std::string out;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", bytes[i]);
        if (i > 0)
            out += ' ';
        out += buffer;
    }
    return out;
}

inline Bytes FromHex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    std::string part;
    while (in >> part)
        out.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, 16)));
    return out;
}

// The value of key="..." or key=... in a record line.
inline std::string Field(const std::string& line, const std::string& key)
{
    const std::string quoted = " " + key + "=\"";
    if (auto at = line.find(quoted); at != std::string::npos) {
        const auto start = at + quoted.size();
        return line.substr(start, line.find('"', start) - start);
    }
    const std::string plain = " " + key + "=";
    if (auto at = line.find(plain); at != std::string::npos) {
        const auto start = at + plain.size();
        return line.substr(start, line.find(' ', start) - start);
    }
    return {};
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether any line holds `part`.
inline bool Contains(const Lines& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, part); });
}

inline std::size_t CountLines(const Lines& lines, const std::string& part)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, part); }));
}

// The one table of a server lost during a job, for every program on the server link: then the
// server is back on the same port, or still gone, when the user starts the next job; on the
// line server and on the manager.
struct ServerLossRow {
    const char* name;
    bool manager;
    bool back;
};
inline constexpr ServerLossRow kServerLossRows[] = {
    {"line server back on its port", false, true},
    {"line server still gone", false, false},
    {"manager back on its port", true, true},
    {"manager still gone", true, false},
};

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process()
    {
        Kill();
        if (m_Out >= 0)
            ::close(m_Out);
    }

    // Starts `program` with `args` in `folder`, the environment extended by `env`, stdout to
    // `stdoutFile`.
    bool Start(const fs::path& program, const Lines& args, const std::map<std::string, std::string>& env,
               const fs::path& folder, const fs::path& stdoutFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const fs::path errFile = stdoutFile.string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        Lines argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const bool started = Launch(argv, env, actions);
        posix_spawn_file_actions_destroy(&actions);
        return started;
    }

    // Starts `args[0]` with the rest of `args` in the current folder, the "NAME=VALUE" entries
    // of `env` placed before the inherited environment (the first of a name wins), stdout to
    // `stdoutFile` and stderr beside it.
    bool Start(const Lines& args, const Lines& env, const fs::path& stdoutFile)
    {
        if (args.empty())
            return false;
        std::map<std::string, std::string> extra;
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            extra.emplace(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
        }
        return Start(args[0], Lines(args.begin() + 1, args.end()), extra, fs::current_path(), stdoutFile);
    }

    // Starts `argv[0]` with the rest of `argv` in the current folder, the environment extended
    // by `env`, stdout and stderr appended to `log` (an empty one leaves both to this process).
    // With `pipeStdout` stdout goes to a pipe instead, read by ReadLine.
    bool StartLogged(const Lines& argv, const std::map<std::string, std::string>& env, const fs::path& log,
                     bool pipeStdout = false)
    {
        if (argv.empty())
            return false;
        int fds[2] = {-1, -1};
        if (pipeStdout && ::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeStdout)
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        else if (!log.empty())
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (!log.empty())
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const bool started = Launch(argv, env, actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeStdout) {
            ::close(fds[1]);
            if (m_Out >= 0)
                ::close(m_Out);
            m_Out = fds[0];
        }
        return started;
    }

    // The next line of the piped stdout, without its end; empty when none came within `limit`
    // or the pipe closed first.
    std::string ReadLine(std::chrono::milliseconds limit = 20s)
    {
        std::string line;
        for (;;) {
            pollfd p{m_Out, POLLIN, 0};
            if (m_Out < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
                return {};
            char c = 0;
            if (::read(m_Out, &c, 1) != 1)
                return {};
            if (c == '\n')
                return line;
            line.push_back(c);
        }
    }

    pid_t Pid() const noexcept { return m_Pid; }
    // Whether it was started and has not ended yet.
    bool Running()
    {
        if (m_Pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_Pid, &status, WNOHANG) != m_Pid)
            return true;
        m_Exit = ExitCode(status);
        m_Pid = -1;
        return false;
    }
    void Signal(int signal) const
    {
        if (m_Pid > 0)
            ::kill(m_Pid, signal);
    }
    // SIGTERM, up to 2 s for the process to end (and write what it writes at its end), then
    // SIGKILL.
    void Stop()
    {
        if (m_Pid <= 0)
            return;
        ::kill(m_Pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(m_Pid, &status, WNOHANG) != m_Pid; ++i)
            std::this_thread::sleep_for(20ms);
        ::kill(m_Pid, SIGKILL);
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
    }
    void Kill()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
        }
    }

    // The exit code, or nullopt when the process did not end within the limit (it is killed).
    std::optional<int> Wait(std::chrono::steady_clock::duration limit = kProcessLimit)
    {
        const auto code = TryWait(limit);
        Kill();
        return code;
    }

    // The exit code, or nullopt when the process did not end within the limit (it is left
    // running).
    std::optional<int> TryWait(std::chrono::steady_clock::duration limit)
    {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (m_Pid > 0) {
            int status = 0;
            if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                m_Exit = ExitCode(status);
                break;
            }
            if (std::chrono::steady_clock::now() > giveUp)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return std::exchange(m_Exit, std::nullopt);
    }

    void Terminate()
    {
        if (m_Pid > 0)
            ::kill(m_Pid, SIGTERM);
    }

private:
    static int ExitCode(int status)
    {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }

    // Spawns `argv[0]` with `argv`, the inherited environment with `env` in place of the same
    // names.
    bool Launch(const Lines& argv, const std::map<std::string, std::string>& env,
                const posix_spawn_file_actions_t& actions)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (env.count(name) == 0)
                envText.push_back(entry);
        }
        for (const auto& [name, value] : env)
            envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argText = argv;
        std::vector<char*> args;
        for (auto& a : argText)
            args.push_back(a.data());
        args.push_back(nullptr);

        m_Exit.reset();
        const int rc = posix_spawn(&m_Pid, args[0], &actions, nullptr, args.data(), envp.data());
        if (rc != 0)
            m_Pid = -1;
        return rc == 0;
    }

    pid_t m_Pid = -1;
    int m_Out = -1;
    // The exit code of a process reaped by Running, for the next TryWait.
    std::optional<int> m_Exit;
};

// A process started as Process::Start(args, env, stdoutFile) does; one that did not start has
// no pid.
inline std::unique_ptr<Process> Spawn(const Lines& args, const Lines& env, const fs::path& stdoutFile)
{
    auto process = std::make_unique<Process>();
    process->Start(args, env, stdoutFile);
    return process;
}

// The port a stand-in server program printed as the first line of `out`; empty when none
// came within the limit.
inline std::string WaitForPort(const fs::path& out, std::chrono::steady_clock::duration limit = 20s)
{
    std::string port;
    Until(
        [&] {
            const Lines lines = ReadLinesOf(out);
            if (!lines.empty() && !lines[0].empty() && std::all_of(lines[0].begin(), lines[0].end(), ::isdigit))
                port = lines[0];
            return !port.empty();
        },
        limit, 5ms);
    return port;
}

} // namespace e2e

#pragma once

// What the end-to-end tests of the programs share: files of the test's folder, fields of the
// stand-in servers' record, and a child process started with an explicit argument vector
// (posix_spawn, no shell), waited for with a bound and stopped by its pid.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A bound on how long a process may take in real time; a run that passes it failed.
inline constexpr auto kProcessLimit = 60s;

inline void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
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

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }

    // Starts `program` with `args` in `folder`, the environment extended by `env`, stdout to
    // `stdoutFile`.
    bool Start(const fs::path& program, const Lines& args, const std::map<std::string, std::string>& env,
               const fs::path& folder, const fs::path& stdoutFile)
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

        std::vector<std::string> argText{program.string()};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const fs::path errFile = stdoutFile.string() + ".err";
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const int rc = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_Pid = -1;
        return rc == 0;
    }

    // The exit code, or nullopt when the process did not end within the limit (it is killed).
    std::optional<int> Wait(std::chrono::steady_clock::duration limit = kProcessLimit)
    {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (m_Pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_Pid, &status, WNOHANG);
            if (done == m_Pid) {
                m_Pid = -1;
                if (WIFEXITED(status))
                    return WEXITSTATUS(status);
                return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(m_Pid, SIGKILL);
                ::waitpid(m_Pid, nullptr, 0);
                m_Pid = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    void Terminate()
    {
        if (m_Pid > 0)
            ::kill(m_Pid, SIGTERM);
    }

private:
    pid_t m_Pid = -1;
};

// Starts a stand-in server program with a scenario file and a record file in `folder`; the
// port it printed, or empty when it said none within the limit.
inline std::string StartStandIn(Process& server, const fs::path& program, const fs::path& folder,
                                const std::string& scenario)
{
    WriteText(folder / "scenario.txt", scenario);
    if (!server.Start(program,
                      {"--scenario", (folder / "scenario.txt").string(), "--record", (folder / "record.txt").string()},
                      {}, folder, folder / "server.out"))
        return {};
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp) {
        const Lines out = ReadLinesOf(folder / "server.out");
        if (!out.empty() && !out[0].empty() && std::all_of(out[0].begin(), out[0].end(), ::isdigit))
            return out[0];
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

} // namespace e2e

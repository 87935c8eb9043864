#pragma once

// Reports kept as lines ("text …", "error … <code>", "log …", "thread …"), for tests.

#include <mutex>
#include <string>
#include <vector>

#include "consoles/common/reporting_link.h"

class CRecordedReports final : public IConsoleReports {
public:
    void Text(const std::string& text) override { Add("text " + text); }
    void Error(const std::string& text, int code) override { Add("error " + text + " " + std::to_string(code)); }
    void ErrorLine(const std::string& text, int code) override { Add("line " + text + " " + std::to_string(code)); }
    void Line(const std::string& text) override { Add("log " + text); }
    void Dump(const std::string& text, std::span<const std::uint8_t>) override { Add("dump " + text); }
    void Report(const std::string& text) override { Add("report " + text); }
    void PacketReceived(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void PacketSent(std::uint32_t, int, std::span<const std::uint8_t>) override { }
    void ThreadNotEnding(const std::string& name) override { Add("thread " + name); }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_Lock);
        return m_Lines;
    }

private:
    void Add(std::string line)
    {
        std::lock_guard lock(m_Lock);
        m_Lines.push_back(std::move(line));
    }
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

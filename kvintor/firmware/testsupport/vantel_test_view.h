#pragma once

// What the firmware rows tell their window, recorded for tests, with a wait for a row's end.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvintor/firmware/vantel_model.h"

namespace vantel_test {

class RecordingView : public VantelView {
public:
    void ShowRow(int row, const VantelRowDisplay& display) override
    {
        std::lock_guard lock(m_Mutex);
        rows[row] = display;
    }
    void SetStatus(int row, const std::string& text) override
    {
        std::lock_guard lock(m_Mutex);
        status[row] = text;
    }
    void SetTitle(const std::string& t) override
    {
        std::lock_guard lock(m_Mutex);
        title = t;
    }
    void Report(const std::string& text, int code, std::span<const std::uint8_t> dump) override
    {
        std::lock_guard lock(m_Mutex);
        reports.push_back(text);
        codes.push_back(code);
        dumps.emplace_back(dump.begin(), dump.end());
    }
    void LogLine(const std::string& line) override
    {
        std::lock_guard lock(m_Mutex);
        log.push_back(line);
    }
    void JobEnded(int row) override
    {
        std::lock_guard lock(m_Mutex);
        ++ended[row];
        m_Cv.notify_all();
    }

    // Waits (in real time; the answers come at once) for the row's n-th end.
    bool WaitEnded(int row, int n = 1)
    {
        std::unique_lock lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::seconds(20), [&] { return ended[row] >= n; });
    }

    template <class T> T Get(const T& field)
    {
        std::lock_guard lock(m_Mutex);
        return field;
    }

    std::map<int, VantelRowDisplay> rows;
    std::map<int, std::string> status;
    std::string title;
    std::vector<std::string> reports;
    std::vector<int> codes;
    std::vector<std::vector<std::uint8_t>> dumps;
    std::vector<std::string> log;
    std::map<int, int> ended;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
};

// No pauses between the steps of a job.
inline VantelTiming Quick()
{
    VantelTiming t;
    t.readPause = t.erasePause = t.activatePagePause = t.activateLoaderPause = std::chrono::milliseconds(0);
    return t;
}

} // namespace vantel_test

#pragma once

// The two buttons of an NVRAM window (Sollix's and Kvintor's) and the worker thread behind
// them, one job at a time: detection, save, load. While a save or load runs, its button reads
// "Отменить" and the other is disabled; the job's result comes back on the window's thread
// once the worker has been joined.

#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_job.h"

#include <atomic>
#include <functional>
#include <thread>

class QPushButton;
class QWidget;

class CNvramJobButtons {
public:
    static constexpr int kSaveButtonId = 4000;
    static constexpr int kLoadButtonId = 4001;

    using Ended = std::function<void(nvram::NvramJob, const nvram::NvramJobResult&)>;

    // The buttons, disabled, as children of `window` (the caller lays them out), with their
    // texts and tips from the program's table.
    CNvramJobButtons(QWidget& window, const nvram::TextLoader& texts, bool liftUnit, Ended ended);
    // Joins a worker still running (the window has stopped its job first).
    ~CNvramJobButtons();
    CNvramJobButtons(const CNvramJobButtons&) = delete;
    CNvramJobButtons& operator=(const CNvramJobButtons&) = delete;

    QPushButton* Save() const noexcept { return m_Save; }
    QPushButton* Load() const noexcept { return m_Load; }
    bool IsRunning() const noexcept { return m_Running.load(); }

    // Runs `run` on the worker; `pressed` (Save() or Load(), null for detection) reads
    // "Отменить" meanwhile and the other button is disabled. False, the buttons as before,
    // when no thread could be made (the system error in `error`).
    bool Start(nvram::NvramJob job, QPushButton* pressed, std::function<nvram::NvramJobResult()> run, int& error);
    // Ends a running job: `exchange` (may be null) wakes all its waits, then the worker is
    // joined. The job's result still comes to `ended`.
    void Stop(nvram::CNvramExchange* exchange);
    // Both buttons with their own texts again.
    void Restore(bool enabled);

private:
    void OnEnded(nvram::NvramJob job, const nvram::NvramJobResult& result);

    QWidget& m_Window;
    const nvram::TextLoader m_Texts;
    const Ended m_Ended;
    QPushButton* m_Save = nullptr;
    QPushButton* m_Load = nullptr;
    std::thread m_Worker;
    std::atomic<bool> m_Running{false};
};

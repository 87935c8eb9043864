#pragma once

// Sollix's main window: two buttons, the title as the progress line, the worker thread that
// runs one job at a time (detection, save, load) and the received frames fed to the reply
// matching. The jobs themselves are CNvramJobRunner's; this class only wires them to the
// window, the file dialogs and the message boxes.

#include "core/shell/desktop_app.h"
#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_job.h"
#include "tools/sollix/sollix_pult.h"
#include "tools/sollix/ui/file_chooser.h"
#include "core/nvram/ui/nvram_job_buttons.h"

#include <QDialog>

#include <memory>
#include <vector>

class QLabel;

struct SollixDlgOptions {
    nvram::NvramTimeouts timeouts;
    // Null: the window system's file dialogs.
    IFileChooser* files = nullptr;
};

class CSollixDlg final : public QDialog {
    Q_OBJECT

public:
    CSollixDlg(CDesktopApp& app, SollixDlgOptions options);
    ~CSollixDlg() override;

    QPushButton* SaveButton() const noexcept { return m_Buttons.Save(); }
    QPushButton* LoadButton() const noexcept { return m_Buttons.Load(); }
    // The title shown inside the window as well.
    QLabel* TitleLine() const noexcept { return m_TitleLine; }
    bool IsJobRunning() const noexcept { return m_Buttons.IsRunning(); }
    // Whether the running job is inside a call to the server.
    bool IsInLinkCall() const noexcept { return m_Exchange && m_Exchange->InLinkCall(); }
    // The link did not start, or the device was not found: the program ends with code 1.
    bool StartFailed() const noexcept { return m_StartFailed; }
    bool IsDetected() const noexcept { return m_Detected; }
    const nvram::DetectedDevice& Device() const noexcept { return m_Device; }
    // The title without a step text.
    QString PlainTitle() const;

protected:
    bool event(QEvent* event) override;
    // Closing: a running job is cancelled and woken, the worker joined, then the link ends.
    void done(int result) override;

private:
    class Host;

    void OnInitDialog();
    void OnSaveNvram();
    void OnLoadNvram();
    void OnFramesReceived();
    void StartWorker(nvram::NvramJob job, QPushButton* pressed, std::function<nvram::NvramJobResult()> run);
    void OnJobEnded(nvram::NvramJob job, const nvram::NvramJobResult& result);
    void ShowStep(const QString& step);
    // Sets the title and widens the window so that the whole title shows.
    void SetTitle(const QString& title);
    void StopWorker();
    // "Отменить" pressed: the job stops at its next check, and a link call it is in ends now
    // with the connection (a server holding the call would keep it for the link's time limit).
    void CancelJob();
    // Ends the connections to both servers; calls still waiting fail at once.
    void DropLink();
    // Builds the connection that a cancel or a lost server ended again before the next job;
    // false (the error reported) when the server cannot be reached.
    bool Relink();
    std::optional<QString> ChooseFile(bool save);
    // Reports a refusal or asks the questions; true when the job may start.
    bool Accepted(const nvram::FilePreparation& prep);
    std::string Text(int id) const;
    QString QText(int id) const;

    CDesktopApp& m_App;
    SollixDlgOptions m_Options;
    CQtFileChooser m_QtFiles;
    QLabel* m_TitleLine = nullptr;
    nvram::SollixTarget m_Target;
    CSollixPult m_Pult;
    std::unique_ptr<nvram::CNvramExchange> m_Exchange;
    std::unique_ptr<Host> m_Host;
    std::unique_ptr<nvram::CNvramJobRunner> m_Runner;
    // After what its jobs use: it joins the worker first.
    CNvramJobButtons m_Buttons;
    nvram::DetectedDevice m_Device;
    bool m_Detected = false;
    bool m_StartFailed = false;
    bool m_Closing = false;
    std::string m_FileName;
    std::vector<std::uint8_t> m_LoadImage;
};

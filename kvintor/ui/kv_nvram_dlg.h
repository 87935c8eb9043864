#pragma once

// Kvintor's NVRAM window: the NVRAM engine that Sollix uses (detection, save, load, the waits
// and re-sends), over Kvintor's serial link, for a lift unit of a local-bus controller or for
// the link controller in a slot. Kvintor's titles, file names and log texts.

#include "kvintor/ui/kv_app.h"
#include "core/nvram/nvram_exchange.h"
#include "core/nvram/nvram_job.h"
#include "core/nvram/nvram_tree_requests.h"
#include "core/nvram/ui/nvram_job_buttons.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class CDev;
class KvSlot;

class CKvNvramDlg : public QDialog, public IFrameReceiver {
    Q_OBJECT
public:
    // `device` null: the link controller of the slot.
    CKvNvramDlg(CKvintorApp& app, KvSlot& slot, CDev* device, QWidget* parent = nullptr,
                nvram::NvramTimeouts timeouts = {});
    ~CKvNvramDlg() override;

    void OnFramePack(const CPack& pack) override;
    void OnSaveNvram();
    void OnLoadNvram();

    QPushButton* SaveButton() const { return m_Buttons.Save(); }
    QPushButton* LoadButton() const { return m_Buttons.Load(); }
    bool IsJobRunning() const { return m_Buttons.IsRunning(); }
    bool IsDetected() const { return m_Detected; }
    QString PlainTitle() const;
    // The file name a save proposes (in NVRAM/).
    std::string ProposedFileName() const;

    // The file the user picks (empty: cancelled); default: the window system's dialog.
    std::function<std::string(bool save, const std::string& folder, const std::string& proposed)> chooseFile;

protected:
    void done(int result) override;

private:
    class Host;

    void StartWorker(nvram::NvramJob job, QPushButton* pressed, std::function<nvram::NvramJobResult()> run);
    void OnJobEnded(nvram::NvramJob job, const nvram::NvramJobResult& result);
    // Reports a refusal or asks the questions; true when the job may start.
    bool Accepted(const nvram::FilePreparation& prep);
    std::string Text(int id) const;

    CKvintorApp& m_App;
    KvSlot& m_Slot;
    CDev* m_Device;
    nvram::SollixTarget m_Target;
    std::unique_ptr<nvram::CNvramExchange> m_Exchange;
    std::unique_ptr<nvram::CNvramTreeRequests> m_Requests;
    std::unique_ptr<Host> m_Host;
    std::unique_ptr<nvram::CNvramJobRunner> m_Runner;
    // After what its jobs use: it joins the worker first.
    CNvramJobButtons m_Buttons;
    nvram::DetectedDevice m_Found;
    bool m_Detected = false;
    bool m_Closing = false;
    std::vector<std::uint8_t> m_LoadImage;
};

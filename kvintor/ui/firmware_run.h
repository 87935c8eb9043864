#pragma once

// The firmware window run from a slot or lift-unit menu: the active dialog's packs go to it.

#include "kvintor/ui/kv_app.h"
#include "kvintor/firmware/firmware_image.h"
#include "kvintor/ui/vantel_dlg.h"

class CFirmwareRun : public IFrameReceiver {
public:
    CFirmwareRun(CKvintorApp& app, KvSlot& slot, CDev* device, QWidget* parent)
        : m_App(app), m_Dialog(slot, device, app.Errors(), app.Boxes(),
                               FirmwareFolder(app.FirmwareFileFolder(), app.ProgramFolder()), app.LockFolder(), parent)
    {
    }
    ~CFirmwareRun() override { m_App.SetFirmwareFileFolder(m_Dialog.FileFolder()); }
    void OnFramePack(const CPack& pack) override { m_Dialog.OnPack(pack); }
    CVantelDlg& Dialog() { return m_Dialog; }

private:
    CKvintorApp& m_App;
    CVantelDlg m_Dialog;
};

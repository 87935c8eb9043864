#pragma once

// The local-bus controller's dialog: service key (shown only), signal level, device types,
// crystal, sound and display modes, 60 V supply and overload control, in words 1..17.

#include "kvintor/params/zurt_params.h"
#include "kvintor/ui/slot_tool_dlg.h"

class QCheckBox;
class QComboBox;
class QPushButton;

class CParamZURT : public CSlotToolDlg {
    Q_OBJECT
public:
    CParamZURT(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void RequestParameters();
    void OnSave();
    void UpdateControls();
    void ShowValues();
    kvparams::ZurtValues Gather() const;

protected:
    void OnSlotPack(const CPack& pack) override;
    // Enabled again after the save, by the kind rules, whether it succeeded or not.
    void OnSaveEnded() override { UpdateControls(); }

private:
    void SetTitle();

    kvparams::ZurtValues m_Values;
    QLineEdit *m_Level, *m_Region, *m_Number, *m_SignalText = nullptr;
    QSlider* m_Signal;
    QCheckBox *m_Type1, *m_Type2, *m_Supply, *m_Overload;
    QComboBox *m_Crystal, *m_Sound, *m_Display;
    QPushButton* m_SaveButton;
};

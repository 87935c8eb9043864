#pragma once

// The radio link controller's dialog: modem type, frequency or channel, power, sound levels
// and the network key.

#include "kvintor/params/radio_params.h"
#include "kvintor/ui/slot_tool_dlg.h"

class QComboBox;
class QLabel;
class QPushButton;

class CParamMOD : public CSlotToolDlg {
    Q_OBJECT
public:
    CParamMOD(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void RequestParameters();
    void OnSave();
    void OnTypeChosen(int type);
    void ShowValues();
    kvparams::RadioValues Gather() const;
    kvparams::RadioParams& Model() { return m_Model; }
    QComboBox* TypeBox() const { return m_Type; }
    QComboBox* ChannelBox() const { return m_Channel; }
    QLineEdit* PowerText() const { return m_PowerText; }

protected:
    void OnSaveEnded() override;
    void OnSlotPack(const CPack& pack) override;

private:
    kvparams::RadioParams m_Model;
    QComboBox *m_Type, *m_Channel;
    QLabel *m_ChannelLabel, *m_PowerLabel;
    QSlider *m_Power, *m_Sensitivity, *m_Volume;
    QLineEdit *m_PowerText, *m_SensText = nullptr, *m_VolText = nullptr, *m_Key;
    bool m_KeyEdited = false;
    bool m_KeyAllowed = false;
    QPushButton* m_SaveButton;
};

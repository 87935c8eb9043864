#pragma once

// The GSM/PSTN link controller's dialog: own row and 8 outgoing links, initialisation
// strings, network key, sound and timing, with the GSM and PSTN presets.

#include "kvintor/params/gsm_params.h"
#include "kvintor/ui/slot_tool_dlg.h"

#include <array>

class QCheckBox;
class QPushButton;

class CParamGSM : public CSlotToolDlg {
    Q_OBJECT
public:
    CParamGSM(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void RequestLinks();
    void OnSave();
    void OnGsm();
    void OnPstn();
    void ShowValues();
    kvparams::GsmValues Gather() const;
    kvparams::GsmParams& Model() { return m_Model; }
    // The box that says which fields hold bytes a save drops; empty when none does.
    std::string UnshownText() const;
    QPushButton* SaveButton() const { return m_SaveButton; }

protected:
    void OnSlotPack(const CPack& pack) override;
    void OnRequestsDone() override { ShowValues(); }
    void OnSaveEnded() override;

private:
    struct RowControls {
        QCheckBox *enable = nullptr, *dedicated = nullptr;
        QLineEdit *module = nullptr, *slot = nullptr, *hold = nullptr, *dial = nullptr;
    };
    void ApplyRowRule(int k);
    void ShowTiming(const kvparams::GsmValues& v);

    kvparams::GsmParams m_Model;
    bool m_UnshownTold = false; // said once a read has every row
    std::array<RowControls, kvparams::GsmParams::kRows> m_Rows;
    std::array<QLineEdit*, 3> m_Init{};
    std::array<QLineEdit*, 7> m_Timing{};
    QLineEdit* m_Key;
    bool m_KeyEdited = false;
    bool m_KeyAllowed = false;
    QSlider *m_Sensitivity, *m_Volume;
    QLineEdit *m_SensText = nullptr, *m_VolText = nullptr;
    QPushButton* m_SaveButton;
};

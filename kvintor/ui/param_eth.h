#pragma once

// The Ethernet link controller's dialog, its alternative-address dialog and the button that
// opens it (red while an alternative address is set).

#include "kvintor/params/eth_params.h"
#include "kvintor/ui/slot_tool_dlg.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <array>
#include <functional>

class QCheckBox;
class QPushButton;

// An IPv4 address edit: four decimal fields.
class CIpEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CIpEdit(QWidget* parent = nullptr);
    void SetAddress(const Ipv4Address& a);
    // False when a field is not 0..255.
    bool Address(Ipv4Address& a) const;
};

class CToAlterIP : public QAbstractButton {
    Q_OBJECT
public:
    explicit CToAlterIP(QWidget* parent = nullptr);
    void SetRow(KvSlotEntry* row);
    bool Red() const;
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    KvSlotEntry* m_Row = nullptr;
};

class CAlterIP : public QDialog {
    Q_OBJECT
public:
    CAlterIP(KvSlotEntry& row, CMessageBoxService& boxes, QWidget* parent = nullptr);
    CIpEdit* First() const { return m_First; }
    CIpEdit* Second() const { return m_Second; }

protected:
    void accept() override;

private:
    KvSlotEntry& m_Row;
    CMessageBoxService& m_Boxes;
    CIpEdit* m_First;
    CIpEdit* m_Second;
};

class CParamETH : public CSlotToolDlg {
    Q_OBJECT
public:
    CParamETH(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void RequestBlocks();
    void OnSave();
    void OnDefaults();
    // The values as the controls hold them (nullopt with the focus set when an address is bad).
    std::optional<kvparams::EthValues> Gather();
    void ShowValues();
    kvparams::EthParams& Model() { return m_Model; }
    QPushButton* SaveButton() const { return m_SaveButton; }
    // Time between the groups of reads (a second on the bus).
    std::chrono::milliseconds readPause{1000};
    std::function<int(CAlterIP& dialog)> runAlternatives;

protected:
    void OnSlotPack(const CPack& pack) override;
    void OnRequestsDone() override { ShowValues(); }
    void OnSaveEnded() override;

private:
    struct RowControls {
        QCheckBox* enable = nullptr;
        QLineEdit *module = nullptr, *slot = nullptr, *mac = nullptr, *dataPort = nullptr, *voicePort = nullptr;
        CIpEdit *ip = nullptr, *mask = nullptr, *gtw = nullptr;
        CToAlterIP* alternatives = nullptr;
    };
    void ApplyRowRule(int k);
    void RedrawAlternatives();

    kvparams::EthParams m_Model;
    std::array<RowControls, kvparams::EthParams::kRows> m_Rows;
    QLineEdit *m_Repeats, *m_AckWait, *m_AutoDog, *m_RestartWait;
    QSlider *m_Sensitivity, *m_Volume;
    QLineEdit *m_SensText = nullptr, *m_VolText = nullptr;
    QPushButton *m_SaveButton, *m_ReadButton, *m_DefaultsButton;
};

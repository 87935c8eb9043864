#pragma once

// The general view of a slot's device: kind and versions, the administrator, the 64 words
// as a table, one word read and written through its binary and hexadecimal bytes, a restart
// and the bus speed (saving it ends the dialog with OK: the main dialog reopens the port).

#include "kvintor/ui/slot_tool_dlg.h"

#include <QLineEdit>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// Byte fields that drop characters other than binary / upper-case hexadecimal digits.
class CBinByte : public QLineEdit {
    Q_OBJECT
public:
    explicit CBinByte(QWidget* parent = nullptr);
};
class CHexByte : public QLineEdit {
    Q_OBJECT
public:
    explicit CHexByte(QWidget* parent = nullptr);
};

class CParSlot : public CSlotToolDlg {
    Q_OBJECT
public:
    CParSlot(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void OnRereadType();
    void ShowWord();
    void OnReadWord();
    void OnWriteWord();
    void OnRestart();
    void OnRereadAll();
    void OnSaveSpeed();
    void ShowValues();

    QLineEdit* Address() const { return m_Address; }
    CBinByte* LowBin() const { return m_LowBin; }
    CHexByte* LowHex() const { return m_LowHex; }
    CBinByte* HighBin() const { return m_HighBin; }
    CHexByte* HighHex() const { return m_HighHex; }
    QComboBox* SpeedBox() const { return m_Speed; }
    QString TableText() const;
    // The wait after a speed save before the dialog ends (the device restarts meanwhile).
    std::chrono::milliseconds speedPause{3000};

protected:
    void OnSlotPack(const CPack& pack) override;
    // The word's fields show the device's value again after a write, taken or not.
    void OnSaveEnded() override;

private:
    void Pair(CBinByte* bin, CHexByte* hex);

    QLineEdit *m_Type, *m_Firmware, *m_Api, *m_AdminModule, *m_AdminSlot, *m_Address;
    QPlainTextEdit* m_Table;
    CBinByte *m_LowBin, *m_HighBin;
    CHexByte *m_LowHex, *m_HighHex;
    QComboBox* m_Speed;
    QPushButton* m_SaveSpeed;
    int m_SpeedIndex = 0;
    int m_AdminU = 255;
    int m_AdminS = 15;
};

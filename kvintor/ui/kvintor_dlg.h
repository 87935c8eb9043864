#pragma once

// Kvintor's main dialog: the port and speed, connect and search, the network survey, the
// node-module cell and the eight slot cells; their menus open the tool dialogs modally, each
// the active dialog while it runs. Its receive loop builds the tree from the devices'
// identification replies and status reports.

#include "kvintor/ui/kv_app.h"

#include <QDialog>
#include <QIcon>

#include <array>
#include <functional>

class CMMI;
class CSlotMMI;
class KvSlot;
class KvDev;
class QComboBox;
class QMenu;
class QPushButton;
class QToolButton;

// The program icon, drawn.
QIcon KvintorIcon();

class CKvintorDlg : public QDialog, public IFrameReceiver {
    Q_OBJECT
public:
    // Menu item ids (= their string ids).
    enum Item {
        kCommonParams = 4108,
        kBusControllerParams = 4105,
        kFrontPanel = 4104,
        kGsmLinks = 4112,
        kEthernetLinks = 4115,
        kRadioParams = 4116,
        kFirmware = 4117,
        kNvram = 4118,
        kExcludeLiftUnit = 4106,
    };

    explicit CKvintorDlg(CKvintorApp& app, QWidget* parent = nullptr);
    ~CKvintorDlg() override;

    void OnFramePack(const CPack& pack) override;

    void OnConnect();
    void OnReconnect();
    void OnSurvey();
    void OnAutoSearch();
    // The menu items a slot offers, in order.
    std::vector<int> SlotMenuItems(const KvSlot& slot) const;
    // A slot menu command for slot `number` (nothing when the slot is not in the tree).
    void OnSlotCommand(int item, int number);
    // A lift-unit menu command (front panel) for `unit` of the controller slot.
    void OnLiftUnitCommand(int item, KvSlot& controller, int unit);

    CMMI* NodeCell() const { return m_Node; }
    CSlotMMI* SlotCell(int n) const { return m_Slots[static_cast<std::size_t>(n)]; }
    QPushButton* ConnectButton() const { return m_Connect; }
    QComboBox* PortBox() const { return m_PortBox; }
    QComboBox* SpeedBox() const { return m_SpeedBox; }
    QPushButton* SurveyButton() const { return m_Survey; }

    // Test seams: the menu choice at a point (0: none), the modal run of a tool dialog.
    std::function<int(QMenu& menu, QPoint global)> chooseMenu;
    std::function<int(IFrameReceiver& receiver, QDialog& dialog)> runTool;
    // The search dialog's run; default: modal.
    std::function<int(QDialog& dialog)> runSearch;
    // The port list the search ticks (all by default).
    std::vector<std::string> SearchPorts() const;

protected:
    bool event(QEvent* e) override;

private:
    // A ticked entry of the search's port list, unless the port is listed already.
    void AddSearchPort(const QString& port);
    // A port that is gone leaves the lists (the search's, the port box's, the program's).
    void DropPort(const QString& port);
    void EnableConnectionControls(bool enable);
    void SetConnected(bool connected);
    // Opens the port with the services' name and speed; an error is reported.
    void OpenPort();
    void ClearNode();
    void RepaintCells();
    void OnSlotPress(CSlotMMI& cell, QPoint global);
    void OnReceivedIdent(const CPack& pack);
    void FirstAnswer(const CPack& pack);
    int RunTool(IFrameReceiver& receiver, QDialog& dialog);

    CKvintorApp& m_App;
    QComboBox* m_PortBox = nullptr;
    QComboBox* m_SpeedBox = nullptr;
    QPushButton* m_Connect = nullptr;
    QToolButton* m_Search = nullptr;
    QMenu* m_SearchPorts = nullptr;
    QPushButton* m_Survey = nullptr;
    CMMI* m_Node = nullptr;
    std::array<CSlotMMI*, 8> m_Slots{};
};

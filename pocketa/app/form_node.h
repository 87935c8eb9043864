#pragma once

// The main form of Pocketa: the tree of remote nodes, the three counter buttons (all lifts,
// faulty lifts, lifts calling the dispatcher) and the send and receive lamps. While it lives
// it is the active receiver. Timer 3 asks the configuration of every node still unknown,
// one a tick; timer 4 asks the state of every lift still without data.

#include "pocketa/app/unit_dialogs.h"
#include "consoles/widgets/console_widgets.h"
#include "platform/app_event_numbers.h"
#include "pocketa/ui/press_and_hold.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CPocketaCore;
class IMessageReceiver;
class CRemotNode;
class ErrorXML;
class QMenu;

namespace pocketa::app {

class CPostingReceiver;

inline constexpr int kCmdShowDiagram = 1020;
inline constexpr int kCmdShowFaulty = 1021;
inline constexpr int kCmdShowCalls = 1022;

struct FormTiming {
    int lampMs = 200;
    int configPollMs = 256; // timer 3
    int statePollMs = 272;  // timer 4
    int stateSlowMs = 5000; // timer 4 once the tree is complete
    int diagramCloseMs = 10000;
};

// What the form does beyond itself; the program fills it from the core, tests replace parts.
struct FormServices {
    // One command-7 request for a node's configuration (timer 3); not waited for.
    std::function<void(int number)> requestConfig;
    // A node's whole configuration text, waited for (the expand); throws ErrorXML.
    std::function<void(int number, std::u16string& text)> askConfig;
    // Posts a message number to the application (the driver's 32871 after a request).
    std::function<void(platform::AppEvent message)> postToApp;
    // The diagram (1020) and the error lists (1021 mode 0, 1022 mode 1), modal.
    std::function<void(QWidget* parent)> showDiagram;
    std::function<void(int mode, QWidget* parent)> showList;
};

// The button of the lift total: a rounded frame, the count, and a triangle while the count
// is above 0, orange until the tree is complete, then blue.
class CAllButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CAllButton(const std::atomic<bool>& treeComplete, QWidget* parent = nullptr);
    void SetCount(int count);
    int Count() const noexcept { return m_Count; }
    // The triangle's colour now (0x00BBGGRR).
    std::uint32_t TriangleColour() const noexcept;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const std::atomic<bool>& m_TreeComplete;
    int m_Count = 0;
};

class CFormNode;

class CTreeNode : public QTreeWidget {
    Q_OBJECT
public:
    CTreeNode(CFormNode& owner, QWidget* parent = nullptr);

    void Init();
    void InsertNode(CRemotNode* node);
    // Merges the text into the node, shows it anew and adds its units to the model.
    void LoadNode(CRemotNode* node, const std::u16string& text, bool select);
    void ExpandNode(CRemotNode* node);
    CRemotNode* GetSelectedNode() const;
    CRemotNode* NodeOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const CRemotNode* node) const;
    CRemotNode* ChosenUnit() const { return m_Chosen; }

    // The popup menu for the node at a viewport point (kind 70 only; other kinds expand,
    // kind 80 and empty places give nothing); the caller shows or deletes it.
    QMenu* MenuForNodeAt(const QPoint& viewportPos);
    void OnUnitCommand(int command);
    // Delay of a tap-and-hold before the context menu opens.
    static constexpr int kHoldMs = pocketa::ui::PressAndHold::kHoldMs;
    // The hold's timer, for tests to fire instead of waiting it out.
    QTimer& HoldTimer() noexcept { return m_Hold->Timer(); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ContextAt(const QPoint& viewportPos, const QPoint& globalPos);
    void InsertAt(CRemotNode* node, QTreeWidgetItem* parent, int index);
    void Report(const ErrorXML& error);

    CFormNode& m_Owner;
    CRemotNode* m_Chosen = nullptr;
    pocketa::ui::PressAndHold* m_Hold;
};

class CFormNode : public QWidget {
    Q_OBJECT
public:
    CFormNode(CPocketaCore& core, CUnitDialogRunner& runner, FormServices services, FormTiming timing = {},
              QWidget* parent = nullptr);
    ~CFormNode() override;

    // Active receiver, tree filled, timers 3 and 4 started.
    void OnInitialUpdate();

    CPocketaCore& Core() { return m_Core; }
    CUnitDialogRunner& Runner() { return m_Runner; }
    const FormServices& Services() const { return m_Services; }
    IMessageReceiver* Receiver() const;

    CIndicator* SendLamp() const { return m_SendLamp; }
    CIndicator* ReceiveLamp() const { return m_ReceiveLamp; }
    CTreeNode* Tree() const { return m_Tree; }
    CAllButton* TotalButton() const { return m_Total; }
    CTextButton* FaultyButton() const { return m_Faulty; }
    CTextButton* CallsButton() const { return m_Calls; }

    // The timers' ticks and the handlers, callable directly (tests drive them so).
    void OnConfigTimer();
    void OnStateTimer();
    void OnMessagesQueued();
    void OnPacketSent();
    void OnPacketReceived();
    void OnNodeAdded(int number);
    void OnCountersChanged();
    void OnShowDiagram();
    void OnShowFaulty();
    void OnShowCalls();

    bool ConfigPollActive() const { return m_ConfigTimer.isActive(); }
    bool StatePollActive() const { return m_StateTimer.isActive(); }
    int StatePollInterval() const { return m_StateTimer.interval(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    CPocketaCore& m_Core;
    CUnitDialogRunner& m_Runner;
    FormServices m_Services;
    FormTiming m_Timing;
    std::unique_ptr<CPostingReceiver> m_Receiver;
    CIndicator* m_SendLamp;
    CIndicator* m_ReceiveLamp;
    CTreeNode* m_Tree;
    CAllButton* m_Total;
    CTextButton* m_Faulty;
    CTextButton* m_Calls;
    QTimer m_SendTimer;    // timer 1
    QTimer m_ReceiveTimer; // timer 2
    QTimer m_ConfigTimer;  // timer 3
    QTimer m_StateTimer;   // timer 4
};

} // namespace pocketa::app

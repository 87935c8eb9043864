#pragma once

// The lists of faulty lifts and of lifts calling the dispatcher. The lifts come from a source
// that walks the network model; the unit dialogs open through a runner, so the list itself
// knows neither the engine nor the dialogs.

#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "pocketa/ui/press_and_hold.h"

#include <functional>
#include <vector>

namespace pocketa::ui {

inline constexpr int kCmdStationConsole = 32771;
inline constexpr int kCmdUnitConsole = 32772;
inline constexpr int kCmdUnitControl = 32777;

struct LiftEntry {
    const void* device = nullptr; // the model's device, passed back to the runner
    int stateClass = 11;
    QString path; // the tree node's name, then its containers up to the root
};

struct ErrorListServices {
    // Every device of the model in model order.
    std::function<std::vector<LiftEntry>()> lifts;
    // Runs a unit dialog (32771, 32772, 32777) modally for a device and returns after it.
    std::function<void(int command, const void* device)> runUnitDialog;
    bool largeImages = false;
    // The three menu texts; empty takes the program's own.
    QStringList menuTexts;
};

class CListError : public QListWidget {
    Q_OBJECT
public:
    enum Mode { Faulty = 0, Calling = 1 };
    CListError(ErrorListServices services, QWidget* parent = nullptr);

    // Stores the mode and owner, then fills; an empty list closes the owner.
    void Init(int mode, QDialog* owner);
    bool Fill();
    const void* ChosenDevice() const { return m_Chosen; }
    // The popup menu of a row (null when no row is there), for the context handler and tests.
    QMenu* MenuForRowAt(const QPoint& pos);
    void RunCommand(int command);
    // The press-and-hold timer, for tests to fire instead of waiting it out.
    QTimer& HoldTimer() noexcept { return m_Hold->Timer(); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OpenMenuAt(const QPoint& pos, const QPoint& global);

    ErrorListServices m_Services;
    PressAndHold* m_Hold;
    int m_Mode = Faulty;
    QDialog* m_Owner = nullptr;
    const void* m_Chosen = nullptr;
};

class CDialListError : public QDialog {
    Q_OBJECT
public:
    CDialListError(int mode, ErrorListServices services, QWidget* parent = nullptr);
    CListError* List() const { return m_List; }
    void showEvent(QShowEvent* event) override;

private:
    int m_Mode;
    CListError* m_List;
    bool m_Inited = false;
};

} // namespace pocketa::ui

#pragma once

// Scenara's main window: the station's address (or the manager's index), the run's log
// lines, and the buttons to run the script and to abort it. Lines and the end of a run come
// from the station link's threads and reach the window through its event queue only.

#include "tools/scenara/line_batch.h"
#include "tools/scenara/scenara_app.h"

#include <QDialog>
#include <QString>

#include <memory>

class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

class CScenaraDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CScenaraDlg(scenara::CScenaraApp& app, QWidget* parent = nullptr);
    ~CScenaraDlg() override;

    // "Исполнить": asks, then starts a run with the values shown.
    void OnExecute();
    // "Отменить": asks, then stops the run.
    void OnAbort();
    // Closing asks first while a run goes on.
    void reject() override;

    // A new last row of the list. GUI thread.
    void AddLogLine(const QString& text);
    // The run's lines that wait for the display rate go into the list now. GUI thread.
    void FlushLogLines();

    QPushButton* ExecuteButton() const noexcept { return m_Execute; }
    QPushButton* AbortButton() const noexcept { return m_Abort; }
    QTreeWidget* List() const noexcept { return m_List; }
    QSpinBox* SubnetEdit() const noexcept { return m_N; }
    QSpinBox* ModuleEdit() const noexcept { return m_U; }
    QSpinBox* SlotEdit() const noexcept { return m_S; }
    QSpinBox* AddressEdit() const noexcept { return m_A; }
    QSpinBox* IndexEdit() const noexcept { return m_R; }

private:
    // The edits into the switches (R > 0: the manager's unit).
    void TakeValues();
    bool Ask(int textId);
    // Aborts the run; false when it had come to its end meanwhile.
    bool StopRun();

    scenara::CScenaraApp& m_App;
    // The run's lines from its threads; the list takes them at most 25 times a second.
    std::shared_ptr<scenara::CLineBatch> m_Pending = std::make_shared<scenara::CLineBatch>();
    QTimer* m_Flush;
    QSpinBox* m_R;
    QSpinBox* m_N;
    QSpinBox* m_U;
    QSpinBox* m_S;
    QSpinBox* m_A;
    QTreeWidget* m_List;
    QPushButton* m_Execute;
    QPushButton* m_Abort;
    QPushButton* m_Help;
    int m_RunsEnded = 0; // runs whose end reached the window
};

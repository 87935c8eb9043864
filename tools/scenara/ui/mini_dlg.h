#pragma once

// The small status window of mode -m: the station's display as two rows of 16, a run icon
// that turns once every 4 s, and "Прервать". It starts the run when it opens and closes
// itself at the run's end; Escape does nothing.

#include "tools/scenara/scenara_app.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class CMini final : public QDialog {
    Q_OBJECT

public:
    explicit CMini(scenara::CScenaraApp& app, QWidget* parent = nullptr);
    ~CMini() override;

    // Asks, then ends the run with exit code 1 and closes.
    void OnInterrupt();
    void reject() override { }

    // The display's 32 bytes (windows-1251) in the edit. GUI thread.
    void ShowDisplay(const std::string& display);

    QPlainTextEdit* DisplayEdit() const noexcept { return m_Edit; }
    QPushButton* InterruptButton() const noexcept { return m_Interrupt; }
    int IconNumber() const noexcept { return m_Counter % 4; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartRun();
    void Tick();
    void Finish();

    scenara::CScenaraApp& m_App;
    QPlainTextEdit* m_Edit;
    QLabel* m_Icon;
    QPushButton* m_Interrupt;
    QTimer* m_Timer;
    int m_Counter = 0;
    bool m_Started = false;
    bool m_Running = false; // the run started (a failed start leaves the window to the user)
    bool m_Finishing = false;
};

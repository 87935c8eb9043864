#pragma once

// The port and speed search window: a busy bar, the port and speed being tried, "Отменить".
// One search step a second (the first at once); the main dialog stays the active dialog and
// its receive loop sets the answer-seen flag that ends the search.

#include "kvintor/link/port_search.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CKvintorApp;
class QLineEdit;
class QTimer;

class CFindPort : public QDialog {
    Q_OBJECT
public:
    enum { kFound = 1, kNotFound = 2 };
    // One search step a second: a probe's answer has until the next step to come.
    static constexpr std::chrono::milliseconds kStepPeriod{1000};

    CFindPort(CKvintorApp& app, std::vector<std::string> ports, QWidget* parent = nullptr);
    ~CFindPort() override;

    // Begins the search (showing the window does it): the first step at once, then one a
    // second; without `timed` the caller steps.
    void Start(bool timed = true);
    // One step of the search (what the timer does).
    void Step();
    QString PortText() const;
    QString SpeedText() const;
    // A port is open and its answer awaited.
    bool ProbePending() const { return m_Search.ProbePending(); }
    // The ports that did not open, for the one box at the end (empty when none), and those
    // of them that are gone.
    std::string UnopenedText() const { return m_Search.UnopenedText(); }
    std::vector<std::string> VanishedPorts() const { return m_Search.VanishedPorts(); }

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void Finish(int result);

    CKvintorApp& m_App;
    PortSearch m_Search;
    QLineEdit* m_Port = nullptr;
    QLineEdit* m_Speed = nullptr;
    QTimer* m_Timer = nullptr;
    bool m_Started = false;
    bool m_Done = false;
};

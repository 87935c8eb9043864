#pragma once

// Vocalis's window: the four values, the check box, three buttons and the scale, over the
// Qt-free session (tools/vocalis/vocalis_session.h), which decides everything; this class
// only shows its view, runs its timers and feeds it the received frames.

#include "core/link/pult_link.h"
#include "core/shell/desktop_app.h"
#include "tools/vocalis/vocalis_requests.h"
#include "tools/vocalis/vocalis_session.h"

#include <QDialog>

#include <map>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class CLevelGGS;

inline constexpr char kVocalisProgramTag[] = "Vocalis";

// "Vocalis (N:U:S:A)", or "Vocalis (R)" on the manager server.
std::string BuildVocalisTitle(const std::string& caption, const DesktopSwitches& switches);

class CVocalisDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kCriterionEdit = 3000;
    static constexpr int kMeasuredEdit = 3001;
    static constexpr int kAverageEdit = 3002;
    static constexpr int kAttemptsEdit = 3003;
    static constexpr int kScale = 3004;
    static constexpr int kEnableCheck = 3005;
    static constexpr int kMeasureButton = 3006;
    static constexpr int kSaveButton = 3007;
    static constexpr int kReadButton = 3008;

    CVocalisDlg(CDesktopApp& app, vocalis::Timing timing);
    ~CVocalisDlg() override;

    const vocalis::CVocalisSession& Session() const noexcept { return *m_Session; }
    vocalis::CVocalisSession& Session() noexcept { return *m_Session; }
    QLineEdit* Edit(int id) const;
    QCheckBox* EnableCheck() const noexcept { return m_Enable; }
    QPushButton* Button(int id) const;
    CLevelGGS* Scale() const noexcept { return m_Scale; }
    bool Failed() const noexcept { return m_Session->Failed(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing disconnects the link.
    void done(int result) override;

private:
    class Host;
    class Timers;

    void OnInitDialog();
    void OnFramesReceived();
    void ShowView();

    CDesktopApp& m_App;
    PultLink m_Pult;
    std::unique_ptr<vocalis::CTreeRequests> m_Requests;
    std::unique_ptr<Host> m_Host;
    std::unique_ptr<Timers> m_Timers;
    std::unique_ptr<vocalis::CVocalisSession> m_Session;

    std::map<int, QLineEdit*> m_Edits;
    QCheckBox* m_Enable = nullptr;
    QPushButton* m_Read = nullptr;
    QPushButton* m_Measure = nullptr;
    QPushButton* m_Save = nullptr;
    CLevelGGS* m_Scale = nullptr;
    bool m_Closing = false;
};

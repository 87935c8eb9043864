#pragma once

// The editor of one saved connection, and the program's frame with its menu.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>

#include "core/app/message_box.h"

#include <cstdint>
#include <functional>

namespace pocketa::ui {

// What the editor shows and stores of a connection.
struct ConnectionFields {
    QString name;
    std::uint32_t serverIp = 0; // host order
    std::uint16_t dataPort = 0;
    std::uint16_t voicePort = 0;
    QString user;
    QString password;
    bool onRingIn = false;
};

// Four decimal parts separated by dots; a part that cannot be read gives 0, and what was
// read before it is kept.
std::uint32_t ParseIp(const QString& text);
QString FormatIp(std::uint32_t ip);
// A server's address as typed: four numbers 0..255 with points between, not 0.0.0.0.
bool IsServerAddressText(const QString& text);

class CParDisp : public QDialog {
    Q_OBJECT
public:
    // otherNames: the names of the list's other connections; the checks and the question
    // are asked through `boxes`.
    CParDisp(ConnectionFields& connection, bool editMode, QStringList otherNames, CMessageBoxService& boxes,
             QWidget* parent = nullptr);

    bool Changed() const { return m_Changed; }
    // The OK routine, also for Cancel and closing.
    void OnOK();
    bool Store();

    void accept() override { OnOK(); }
    void reject() override { OnOK(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Takes the controls' values; false (after a box) when one is out of range or too long.
    bool Exchange();
    BoxAnswer Box(const QString& text, BoxButtons buttons, BoxIcon icon);

    ConnectionFields& m_Connection;
    bool m_EditMode;
    bool m_Changed = false;
    QStringList m_OtherNames;
    CMessageBoxService& m_Boxes;
    QLineEdit* m_Name;
    QLineEdit* m_Address;
    QLineEdit* m_DataPort;
    QLineEdit* m_VoicePort;
    QLineEdit* m_User;
    QLineEdit* m_Password;
    QCheckBox* m_Ring;
    std::uint16_t m_DataValue = 0;
    std::uint16_t m_VoiceValue = 0;
    bool m_Ending = false;
};

inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdExit = 57665;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    QAction* ExitAction() const { return m_Exit; }
    QAction* AboutAction() const { return m_About; }
    // The size the frame is drawn for (240 x 320, or 480 x 640 on a large screen); shown, it
    // takes the room of a handheld screen of either shape and lies on it.
    void SetDesignedSize(QSize size);

private:
    QAction* m_Exit;
    QAction* m_About;
};

} // namespace pocketa::ui

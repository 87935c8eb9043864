#pragma once

// Kvintor's application object on the window side: the engine services, the message boxes,
// the password key, and the frame router that hands received packs to the one active dialog.
//
// The serial input thread only says "frames waiting"; the router coalesces that into one
// queued call on the GUI thread, which drains ReceivedQueue: the link layer's status step,
// the addressee filter (from a station other than ours, to us or to all), repeats skipped,
// then every pack to the active receiver. A drain never runs inside another one.

#include "core/app/message_box.h"
#include "core/crypto/idea.h"
#include "kvintor/link/kvintor_services.h"

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CPack;
class QWidget;

// A window that takes received packs while it is the active dialog.
class IFrameReceiver {
public:
    virtual ~IFrameReceiver() = default;
    virtual void OnFramePack(const CPack& pack) = 0;
    // After a drain that handed over at least one pack.
    virtual void OnFramesDrained() { }
};

class CKvintorApp : public QObject {
    Q_OBJECT
public:
    CKvintorApp(KvintorServices& services, CMessageBoxService& boxes, std::filesystem::path programFolder,
                std::filesystem::path lockFolder);
    ~CKvintorApp() override;

    KvintorServices& Services() { return m_Services; }
    CBusSubnet& Subnet() { return m_Services.Subnet(); }
    CBadLog& Errors() { return m_Services.Errors(); }
    CMessageBoxService& Boxes() { return m_Boxes; }
    const std::filesystem::path& ProgramFolder() const { return m_ProgramFolder; }
    const std::filesystem::path& LockFolder() const { return m_LockFolder; }
    // The folder a firmware image was last chosen from (empty: none yet).
    const std::filesystem::path& FirmwareFileFolder() const { return m_FirmwareFileFolder; }
    void SetFirmwareFileFolder(std::filesystem::path folder) { m_FirmwareFileFolder = std::move(folder); }

    // The dialog that receives packs; null: packs are drained and dropped.
    void SetActiveDialog(IFrameReceiver* receiver) { m_Active = receiver; }
    IFrameReceiver* ActiveDialog() const { return m_Active; }

    // Drains ReceivedQueue now (also what the queued "frames waiting" call does).
    void DrainFrames();

    // The password key for writing device keys; nullopt (with the reason) without a key file.
    std::optional<CIdeaKey> PasswordKey(std::string& why) const;

    // Error line (with the system error when code ≠ 0) and an error box; what a broken-off job
    // left, when given, is a line of its own under it.
    void ReportError(const std::string& text, int code = 0, const std::string& consequence = {});
    BoxAnswer Ask(const std::string& text, BoxButtons buttons = BoxButtons::YesNo, BoxIcon icon = BoxIcon::Question);
    void Tell(const std::string& text, BoxIcon icon = BoxIcon::Warning);

    // The speed the port is reopened at after a slot's speed was saved.
    void SetSpeed(int speed) { m_Services.m_Speed = speed; }

private:
    KvintorServices& m_Services;
    CMessageBoxService& m_Boxes;
    std::filesystem::path m_ProgramFolder;
    std::filesystem::path m_LockFolder;
    std::filesystem::path m_FirmwareFileFolder;
    IFrameReceiver* m_Active = nullptr;
    std::atomic<bool> m_Posted{false};
    bool m_Draining = false;
    bool m_DrainAgain = false;
};

// Runs `dialog` modally as the active dialog and makes `previous` active again afterwards.
int RunActive(CKvintorApp& app, IFrameReceiver& receiver, class QDialog& dialog);

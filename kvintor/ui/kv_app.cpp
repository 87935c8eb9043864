#include "kvintor/ui/kv_app.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "core/nvram/nvram_strings.h"
#include "core/text/program_strings.h"
#include "kvintor/link/password.h"
#include "platform/qt/settings.h"

#include <QDialog>
#include <QMetaObject>

CKvintorApp::CKvintorApp(KvintorServices& services, CMessageBoxService& boxes, std::filesystem::path programFolder,
                         std::filesystem::path lockFolder)
    : m_Services(services), m_Boxes(boxes), m_ProgramFolder(std::move(programFolder)),
      m_LockFolder(std::move(lockFolder))
{
    // The NVRAM dialog's texts.
    CProgramStrings::Instance().AddOwnTable(nvram::NvramStrings());
    m_Services.SetFrameReceiver([this] {
        if (!m_Posted.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { DrainFrames(); }, Qt::QueuedConnection);
    });
}

CKvintorApp::~CKvintorApp() { m_Services.SetFrameReceiver({}); }

void CKvintorApp::DrainFrames()
{
    if (m_Draining) {
        m_DrainAgain = true;
        return;
    }
    m_Draining = true;
    do {
        m_DrainAgain = false;
        m_Posted = false;
        bool handed = false;
        IFrameReceiver* receiver = m_Active;
        ReceivedFrame item;
        while (m_Services.Received().TryPop(item)) {
            CPackFrame& frame = item.frame;
            const int src = frame.GetSourceNibble();
            const int dst = frame.GetDestinationNibble();
            if (src == CBusSubnet::kOwnBusAddress ||
                (dst != CBusSubnet::kOwnBusAddress && dst != CBusSubnet::kBroadcast))
                continue;
            if (!m_Services.Subnet().ProcessReceivedFrame(item))
                continue;
            receiver = m_Active;
            if (receiver == nullptr)
                continue;
            CPack pack;
            for (auto packs = frame.Packs(); packs.Next(pack);) {
                receiver->OnFramePack(pack);
                handed = true;
                if (m_Active != receiver)
                    break;
            }
        }
        if (handed && receiver != nullptr && receiver == m_Active)
            receiver->OnFramesDrained();
    } while (m_DrainAgain);
    m_Draining = false;
}

std::optional<CIdeaKey> CKvintorApp::PasswordKey(std::string& why) const
{
    const CZorvSettings settings("Kvintor");
    const std::string setting = settings.value("Kvintor/PasswordKeyFile").toString().toStdString();
    const std::filesystem::path file = PasswordKeyFile(std::getenv(kPasswordKeyEnvironment), setting);
    if (file.empty()) {
        why = kvintor::Text(kvintor::ids::kNoPasswordKeyFile);
        return std::nullopt;
    }
    std::string error;
    auto key = LoadPasswordKey(file, error);
    if (!key)
        why = kvintor::Text(kvintor::ids::kPasswordKeyNotRead) + error +
            kvintor::Text(kvintor::ids::kNetworkKeyNotWritable);
    return key;
}

void CKvintorApp::ReportError(const std::string& text, int code, const std::string& consequence)
{
    const std::string line = code != 0 ? Errors().WriteError(text, code, false) : text;
    if (code == 0)
        Errors().WriteLine(text);
    if (consequence.empty()) {
        m_Boxes.Show(line, BoxButtons::Ok, BoxIcon::Error);
        return;
    }
    Errors().WriteLine(consequence);
    m_Boxes.Show(line + "\n" + consequence, BoxButtons::Ok, BoxIcon::Error);
}

BoxAnswer CKvintorApp::Ask(const std::string& text, BoxButtons buttons, BoxIcon icon)
{
    return m_Boxes.Show(text, buttons, icon);
}

void CKvintorApp::Tell(const std::string& text, BoxIcon icon) { m_Boxes.Show(text, BoxButtons::Ok, icon); }

int RunActive(CKvintorApp& app, IFrameReceiver& receiver, QDialog& dialog)
{
    IFrameReceiver* previous = app.ActiveDialog();
    app.SetActiveDialog(&receiver);
    const int result = dialog.exec();
    app.SetActiveDialog(previous);
    return result;
}

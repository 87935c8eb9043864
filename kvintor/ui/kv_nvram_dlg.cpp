#include "kvintor/ui/kv_nvram_dlg.h"

#include "core/shell/file_dialog.h"
#include "core/shell/title_fit.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "core/text/kind_names.h"
#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_tree.h"
#include "core/nvram/nvram_image.h"
#include "core/nvram/nvram_strings.h"

#include <QFileDialog>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace ids = nvram::ids;
using nvram::NvramJob;
using nvram::NvramJobResult;

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

int ModuleOf(const KvSlot& slot) { return slot.m_Module != nullptr ? slot.m_Module->m_Number : 0; }

nvram::SollixTarget TargetOf(const KvSlot& slot, const CDev* device)
{
    nvram::SollixTarget target;
    target.module = ModuleOf(slot);
    target.slot = slot.m_Number;
    target.address = device != nullptr ? device->m_Number : 0;
    target.liftUnit = device != nullptr;
    target.withSubnet = false;
    target.subnet = 0;
    return target;
}

} // namespace

class CKvNvramDlg::Host final : public nvram::INvramJobHost {
public:
    explicit Host(CKvNvramDlg& dialog) : m_Dialog(dialog) { }
    void ShowStep(const std::string& step) override
    {
        QMetaObject::invokeMethod(
            &m_Dialog,
            [d = &m_Dialog, text = Q(step)] {
                if (!d->m_Closing)
                    d->setWindowTitle(d->PlainTitle() + text);
            },
            Qt::QueuedConnection);
    }
    void WriteLog(const std::string& line) override { m_Dialog.m_App.Errors().WriteLine(line); }

private:
    CKvNvramDlg& m_Dialog;
};

CKvNvramDlg::CKvNvramDlg(CKvintorApp& app, KvSlot& slot, CDev* device, QWidget* parent, nvram::NvramTimeouts timeouts)
    : QDialog(parent), m_App(app), m_Slot(slot), m_Device(device), m_Target(TargetOf(slot, device)),
      m_Host(std::make_unique<Host>(*this)),
      m_Buttons(
          *this, [this](int id) { return Text(id); }, device != nullptr,
          [this](NvramJob job, const NvramJobResult& result) { OnJobEnded(job, result); })
{
    shell::KeepTitleReadable(*this);
    setObjectName("4168");
    const bool unit = m_Target.liftUnit;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Buttons.Save());
    layout->addWidget(m_Buttons.Load());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_Buttons.Save(), &QPushButton::clicked, this, &CKvNvramDlg::OnSaveNvram);
    connect(m_Buttons.Load(), &QPushButton::clicked, this, &CKvNvramDlg::OnLoadNvram);

    chooseFile = [this](bool save, const std::string& folder, const std::string& proposed) -> std::string {
        shell::FileDialogRequest request;
        request.title = Q(Text(save ? ids::kSaveDialogTitle : ids::kLoadDialogTitle));
        request.folder = Q(folder);
        request.fileName = Q(proposed);
        request.save = save;
        // The window asks about the file it will write once it is checked.
        request.options = save ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options{};
        const std::optional<QString> file = shell::ChooseFile(this, request);
        return file ? file->toStdString() : std::string();
    };

    m_Exchange = std::make_unique<nvram::CNvramExchange>(unit ? nvram::CNvramExchange::Mode::LiftUnit
                                                              : nvram::CNvramExchange::Mode::LinkController,
                                                         m_Target.module, m_Target.slot, m_Target.address);
    m_Requests = std::make_unique<nvram::CNvramTreeRequests>(&slot, device);
    m_Runner = std::make_unique<nvram::CNvramJobRunner>(
        m_Target, *m_Exchange, *m_Requests, *m_Host, [this](int id) { return Text(id); }, timeouts);
    setWindowTitle(PlainTitle());
    StartWorker(NvramJob::Detect, nullptr, [this] { return m_Runner->Detect(); });
}

// The exchange and its events live until the worker has ended.
CKvNvramDlg::~CKvNvramDlg() { m_Buttons.Stop(m_Exchange.get()); }

std::string CKvNvramDlg::Text(int id) const
{
    switch (id) {
    case ids::kLogSaveLiftUnit:
        return kvintor::Text(kvintor::ids::kLogSaveLiftUnit);
    case ids::kLogSaveLinkController:
        return kvintor::Text(kvintor::ids::kLogSaveLinkController);
    case ids::kLogLoadLiftUnit:
        return kvintor::Text(kvintor::ids::kLogLoadLiftUnit);
    case ids::kLogLoadLinkController:
        return kvintor::Text(kvintor::ids::kLogLoadLinkController);
    default:
        break;
    }
    return kvintor::LoadString(id); // the NVRAM room's table is among the program's own
}

QString CKvNvramDlg::PlainTitle() const
{
    char text[200];
    if (m_Target.liftUnit) {
        std::string typeName;
        std::string version;
        if (m_Detected && m_Device != nullptr) {
            typeName = m_Device->GetTypeName();
            version = nvram::VersionText(m_Found.version);
        }
        std::snprintf(text, sizeof text, "Kvintor (%d:%d:%d) %s %s ", m_Target.module, m_Target.slot, m_Target.address,
                      typeName.c_str(), version.c_str());
    } else if (!m_Detected || m_Found.node.nodeKind < 0) {
        std::snprintf(text, sizeof text, "Kvintor (%d:%d) ", m_Target.module, m_Target.slot);
    } else {
        std::snprintf(text, sizeof text, "Kvintor (%d:%d) %s %d ", m_Target.module, m_Target.slot,
                      GetNodeTypeName(m_Found.node.nodeKind).c_str(),
                      m_Found.node.values[0] * 100 + m_Found.node.values[1]);
    }
    return Q(text);
}

std::string CKvNvramDlg::ProposedFileName() const
{
    if (m_Target.liftUnit) {
        nvram::LiftUnitName name;
        name.module = m_Target.module;
        name.slot = m_Target.slot;
        name.address = m_Target.address;
        name.type = m_Found.unit.type;
        name.subtype = m_Found.unit.subtype;
        name.version = m_Found.version;
        return nvram::KvintorFileName(name);
    }
    return nvram::KvintorFileName(nvram::LinkControllerName{0, m_Target.module, m_Target.slot, m_Found.node.nodeKind});
}

void CKvNvramDlg::OnFramePack(const CPack& pack)
{
    if (m_Exchange)
        m_Exchange->OnPack(pack);
}

void CKvNvramDlg::StartWorker(NvramJob job, QPushButton* pressed, std::function<NvramJobResult()> run)
{
    int error = 0;
    if (!m_Buttons.Start(job, pressed, std::move(run), error)) {
        m_App.ReportError("", error);
        m_Buttons.Restore(m_Detected);
    }
}

void CKvNvramDlg::OnJobEnded(NvramJob job, const NvramJobResult& result)
{
    if (m_Closing)
        return;
    if (job == NvramJob::Detect && result.end == NvramJobResult::End::Done) {
        m_Found = m_Runner->Device();
        m_Detected = true;
        if (m_Device != nullptr) {
            m_Device->m_Type = m_Found.unit.type;
            m_Device->m_SubType = m_Found.unit.subtype;
            m_Device->m_Flags = m_Found.unit.flags;
        }
    }
    m_LoadImage.clear();
    if (!result.message.empty())
        m_App.ReportError(result.message, result.code, result.consequence);
    setWindowTitle(PlainTitle());
    m_Buttons.Restore(m_Detected);
    if (result.closeWindow)
        done(QDialog::Rejected);
}

void CKvNvramDlg::OnSaveNvram()
{
    if (m_Buttons.IsRunning()) {
        m_Exchange->Cancel();
        return;
    }
    if (m_Target.liftUnit && m_Found.nvramState != nvram::kStateActive &&
        m_App.Ask(Text(ids::kAskUnitInactive)) != BoxAnswer::Yes)
        return;
    const std::filesystem::path folder = m_App.Services().DataRoot() / "NVRAM";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path = chooseFile(true, folder.string(), ProposedFileName());
    if (path.empty())
        return;
    if (!Accepted(nvram::PrepareSave(path, [this](int id) { return Text(id); })))
        return;
    StartWorker(NvramJob::Save, m_Buttons.Save(), [this, path] { return m_Runner->Save(path); });
}

bool CKvNvramDlg::Accepted(const nvram::FilePreparation& prep)
{
    if (!prep.error.empty()) {
        m_App.ReportError(prep.error, prep.code);
        return false;
    }
    for (const std::string& question : prep.questions)
        if (m_App.Ask(question) != BoxAnswer::Yes)
            return false;
    return true;
}

void CKvNvramDlg::OnLoadNvram()
{
    if (m_Buttons.IsRunning()) {
        m_Exchange->Cancel();
        return;
    }
    const std::filesystem::path folder = m_App.Services().DataRoot() / "NVRAM";
    const std::string path = chooseFile(false, folder.string(), {});
    if (path.empty())
        return;
    nvram::LoadPreparation prep =
        nvram::PrepareLoad(path, m_Target.liftUnit, m_Found.version, [this](int id) { return Text(id); });
    if (!Accepted(prep))
        return;
    m_LoadImage = std::move(prep.image);
    StartWorker(NvramJob::Load, m_Buttons.Load(), [this, path] { return m_Runner->Load(path, m_LoadImage); });
}

void CKvNvramDlg::done(int result)
{
    if (!m_Closing) {
        m_Closing = true;
        m_Buttons.Stop(m_Exchange.get());
    }
    QDialog::done(result);
}

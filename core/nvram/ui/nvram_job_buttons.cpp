#include "core/nvram/ui/nvram_job_buttons.h"

#include "platform/qt/qt_text.h"

#include "core/nvram/nvram_strings.h"

#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

#include <system_error>

namespace ids = nvram::ids;
using nvram::NvramJob;
using nvram::NvramJobResult;

CNvramJobButtons::CNvramJobButtons(QWidget& window, const nvram::TextLoader& texts, bool liftUnit, Ended ended)
    : m_Window(window), m_Texts(texts), m_Ended(std::move(ended))
{
    m_Save = new QPushButton(platform::qt::FromUtf8(m_Texts(ids::kSaveButton)), &window);
    m_Save->setObjectName(QString::number(kSaveButtonId));
    m_Load = new QPushButton(platform::qt::FromUtf8(m_Texts(ids::kLoadButton)), &window);
    m_Load->setObjectName(QString::number(kLoadButtonId));
    m_Save->setToolTip(platform::qt::FromUtf8(m_Texts(liftUnit ? ids::kTipSaveLiftUnit : ids::kTipSaveLinkController)));
    m_Load->setToolTip(platform::qt::FromUtf8(m_Texts(liftUnit ? ids::kTipLoadLiftUnit : ids::kTipLoadLinkController)));
    for (QPushButton* button : {m_Save, m_Load}) {
        button->setAutoDefault(false);
        button->setMinimumSize(260, 34);
        button->setEnabled(false);
    }
}

CNvramJobButtons::~CNvramJobButtons() { Stop(nullptr); }

bool CNvramJobButtons::Start(NvramJob job, QPushButton* pressed, std::function<NvramJobResult()> run, int& error)
{
    Stop(nullptr);
    m_Running = true;
    try {
        m_Worker = std::thread([this, job, run = std::move(run)] {
            NvramJobResult result;
            try {
                result = run();
            } catch (const std::exception& e) {
                result = {NvramJobResult::End::Failed, e.what(), 0, job == NvramJob::Detect};
            }
            QMetaObject::invokeMethod(
                &m_Window, [this, job, result] { OnEnded(job, result); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        m_Running = false;
        error = e.code().value();
        return false;
    }
    if (pressed != nullptr) {
        pressed->setText(platform::qt::FromUtf8(m_Texts(ids::kCancelButton)));
        (pressed == m_Save ? m_Load : m_Save)->setEnabled(false);
    }
    return true;
}

void CNvramJobButtons::Stop(nvram::CNvramExchange* exchange)
{
    if (exchange != nullptr && m_Running)
        exchange->Shutdown();
    if (m_Worker.joinable())
        m_Worker.join();
    m_Running = false;
}

void CNvramJobButtons::OnEnded(NvramJob job, const NvramJobResult& result)
{
    if (m_Worker.joinable())
        m_Worker.join();
    m_Running = false;
    m_Ended(job, result);
}

void CNvramJobButtons::Restore(bool enabled)
{
    m_Save->setText(platform::qt::FromUtf8(m_Texts(ids::kSaveButton)));
    m_Load->setText(platform::qt::FromUtf8(m_Texts(ids::kLoadButton)));
    m_Save->setEnabled(enabled);
    m_Load->setEnabled(enabled);
}

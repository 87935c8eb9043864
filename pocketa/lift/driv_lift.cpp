#include "pocketa/lift/driv_lift.h"

#include "core/bus/pack.h"
#include "platform/gui_queue.h"
#include "pocketa/lift/lift_views.h"
#include "pocketa/lift/state_images.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/pocketa_core.h"
#include "pocketa/model/pocketa_text.h"
#include "consoles/widgets/console_widgets.h"
#include "platform/qt/app_event.h"
#include "platform/qt/screen_fit.h"
#include "platform/qt/text_fit.h"

#include <QFont>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pocketa::lift {
namespace {

constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kYellow = 0x00FFFF;

QLineEdit* ReadOnlyEdit(const char* id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setFrame(false);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    edit->setPalette(pal);
    return edit;
}

} // namespace

LiftVoice VoiceOf(pocketa::voice::GGS& ggs)
{
    LiftVoice voice;
    voice.stop = [&ggs] { ggs.Stop(); };
    voice.setMode = [&ggs](int mode) { ggs.SetMode(mode); };
    voice.storeMode = [&ggs](int mode) { ggs.StoreMode(mode); };
    voice.mode = [&ggs] { return ggs.Mode(); };
    voice.running = [&ggs] { return ggs.LinkRunning(); };
    return voice;
}

CDrivLift::CDrivLift(CPocketaDev& device, LiftDialogContext context, QWidget* parent)
    : QDialog(parent), m_Device(device), m_Context(std::move(context)), m_Decoder(*m_Context.model, device)
{
    setObjectName("135");
    setWindowTitle(QString::fromUtf8("Управление блоком"));
    m_Kind = ReadOnlyEdit("1003", this);
    m_Kind->setAlignment(Qt::AlignCenter);
    m_Floor = ReadOnlyEdit("1006", this);
    m_Floor->setAlignment(Qt::AlignCenter);
    QFont floorFont = m_Floor->font();
    floorFont.setBold(true);
    floorFont.setPixelSize(22);
    m_Floor->setFont(floorFont);
    m_SendLamp = new CIndicator(kGreen, this);
    m_SendLamp->setObjectName("1014");
    m_ReceiveLamp = new CIndicator(kRed, this);
    m_ReceiveLamp->setObjectName("1018");
    m_VoiceSendLamp = new CIndicator(kBlue, this);
    m_VoiceSendLamp->setObjectName("1020");
    m_VoiceReceiveLamp = new CIndicator(kYellow, this);
    m_VoiceReceiveLamp->setObjectName("1021");
    m_Car = new CStateLift(device, this);
    m_List = new CListStatus(device, this);

    pocketa::ui::VoiceLinkControl control;
    control.request = [this](int target, int code) { SendVoice(target, code); };
    control.stop = [this] {
        if (m_Context.voice.stop)
            m_Context.voice.stop();
    };
    control.setMode = [this](int mode) {
        if (m_Context.voice.setMode)
            m_Context.voice.setMode(mode);
    };
    control.storeMode = [this](int mode) {
        if (m_Context.voice.storeMode)
            m_Context.voice.storeMode(mode);
    };
    if (m_Context.voice.mode)
        control.mode = m_Context.voice.mode;
    control.text = [](int id) { return LoadResString(id); };
    control.waiting = [this](bool waiting) {
        if (m_Context.gate == nullptr)
            return;
        if (waiting)
            m_Context.gate->Expect(VoiceUnitOf(m_Device));
        else
            m_Context.gate->Clear();
    };
    m_Voice =
        new pocketa::ui::CVoicePanel(std::move(control), this, m_Context.timing.answerMs, m_Context.timing.tickMs);

    for (auto [timer, lamp] :
         {std::pair{&m_SendTimer, m_SendLamp}, std::pair{&m_ReceiveTimer, m_ReceiveLamp},
          std::pair{&m_VoiceSendTimer, m_VoiceSendLamp}, std::pair{&m_VoiceReceiveTimer, m_VoiceReceiveLamp}}) {
        timer->setSingleShot(true);
        timer->setInterval(m_Context.timing.lampMs);
        CIndicator* target = lamp;
        connect(timer, &QTimer::timeout, this, [target] { target->Off(); });
    }

    auto* lamps = new QHBoxLayout;
    lamps->setSpacing(3);
    for (CIndicator* lamp : {m_SendLamp, m_ReceiveLamp, m_VoiceSendLamp, m_VoiceReceiveLamp}) {
        lamp->setFixedSize(12, 12);
        lamps->addWidget(lamp);
    }
    lamps->addStretch();
    auto* side = new QVBoxLayout;
    side->addWidget(m_Floor);
    side->addLayout(lamps);
    side->addStretch();
    auto* top = new QHBoxLayout;
    const int side_px = StateImageSize();
    m_Car->setFixedSize(side_px, side_px);
    top->addWidget(m_Car, 0, Qt::AlignTop);
    top->addLayout(side, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_Kind);
    layout->addLayout(top);
    // The list and the voice buttons: one above the other in portrait, side by side in
    // landscape.
    m_Body = new QBoxLayout(QBoxLayout::TopToBottom);
    m_Body->setSpacing(4);
    m_Body->addWidget(m_List, 1);
    m_Body->addWidget(m_Voice, 0, Qt::AlignBottom);
    layout->addLayout(m_Body, 1);
    // A handheld dialog takes the screen, of either shape.
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
}

CDrivLift::~CDrivLift()
{
    Close();
    // The panel calls back into this dialog: it goes while the dialog's members still live.
    delete m_Voice;
}

CIndicator* CDrivLift::Lamp(int id) const
{
    switch (id) {
    case 1014:
        return m_SendLamp;
    case 1018:
        return m_ReceiveLamp;
    case 1020:
        return m_VoiceSendLamp;
    case 1021:
        return m_VoiceReceiveLamp;
    default:
        return nullptr;
    }
}

void CDrivLift::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const bool landscape = width() > height();
    m_Body->setDirection(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_Voice->setMaximumWidth(landscape ? width() / 2 : QWIDGETSIZE_MAX);
    if (QLayout* whole = layout())
        whole->activate();
    platform::qt::FitTextsToWidgets(*this);
}

void CDrivLift::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    InitDialog();
}

void CDrivLift::InitDialog()
{
    if (m_Inited || m_Closed)
        return;
    m_Inited = true;
    m_Device.SendCommand(kAskKind, PackCommand::UnitRequest, bus::kStateRecordUnitRequest);
    m_Device.Flush();
    DoDataExchange();
    // A unit whose main state came in before shows its floor at once.
    if (CParDev* par = m_Device.Par()) {
        if (m_Device.m_Unit.mainState.count > 0)
            m_Floor->setText(QString::number(m_Device.m_Unit.car.currentFloor));
        par->StartAskThread();
    }
    m_List->Init();
    m_List->Update();
}

void CDrivLift::DoDataExchange() { m_Kind->setText(QString::fromStdString(GetDeviceKindText(m_Device))); }

void CDrivLift::OnMessagesQueued()
{
    if (m_Context.queue == nullptr)
        return;
    LiftDisplayUpdate update;
    CPack pack;
    while (m_Context.queue->TryPop(pack))
        update.Merge(m_Decoder.ApplyPack(pack));
    if (update.kindText)
        DoDataExchange();
    if (update.list)
        m_List->Update();
    if (update.floorText)
        m_Floor->setText(QString::number(m_Device.m_Unit.car.currentFloor));
    if (update.picture)
        m_Car->update();
}

void CDrivLift::Light(CIndicator* lamp, QTimer& timer)
{
    lamp->On();
    timer.start();
}

bool CDrivLift::event(QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case static_cast<int>(platform::AppEvent::MessagesQueued):
        OnMessagesQueued();
        return true;
    case static_cast<int>(platform::AppEvent::PacketSent):
        Light(m_SendLamp, m_SendTimer);
        return true;
    case static_cast<int>(platform::AppEvent::PacketReceived):
        Light(m_ReceiveLamp, m_ReceiveTimer);
        return true;
    case static_cast<int>(platform::AppEvent::VoiceSent):
        Light(m_VoiceSendLamp, m_VoiceSendTimer);
        return true;
    case static_cast<int>(platform::AppEvent::VoiceReceived):
        Light(m_VoiceReceiveLamp, m_VoiceReceiveTimer);
        return true;
    case static_cast<int>(platform::AppEvent::VoiceStarted):
        OnVoiceStarted();
        return true;
    case static_cast<int>(platform::AppEvent::VoiceRefused):
        OnVoiceRefused();
        return true;
    case static_cast<int>(platform::AppEvent::VoiceEnded):
        OnVoiceEnded();
        return true;
    default:
        return QDialog::event(e);
    }
}

void CDrivLift::SendVoice(int target, int code)
{
    if (!m_Context.sendVoice)
        return;
    const VoiceUnit unit = VoiceUnitOf(m_Device);
    VoiceCommand command;
    command.subnet = unit.subnet;
    command.node = unit.node;
    command.slot = unit.slot;
    command.address = unit.address;
    command.target = target;
    command.code = code;
    m_Context.sendVoice(command);
}

void CDrivLift::done(int result)
{
    Close();
    QDialog::done(result);
}

void CDrivLift::Close()
{
    if (m_Closed)
        return;
    m_Closed = true;
    if (CParDev* par = m_Device.Par())
        par->StopAskThread();
    if (m_Context.gate != nullptr)
        m_Context.gate->Clear();
    if (m_Voice->LinkUp()) {
        m_Voice->EndLink();
    } else {
        m_Voice->EndLink(); // ends a wait
        // A link started for this dialog whose start it has not seen yet is not left behind.
        if (m_Context.voice.running && m_Context.voice.running()) {
            if (m_Context.voice.stop)
                m_Context.voice.stop();
            SendVoice(0, kVoiceOff);
        }
    }
}

LiftDialogFactory MakeLiftDialogFactory(CPocketaCore& core, pocketa::voice::GGS& ggs, CVoiceGate& gate,
                                        LiftTiming timing)
{
    return [&core, &ggs, &gate, timing](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
        auto* device = dynamic_cast<CPocketaDev*>(&unit);
        if (device == nullptr || device->Par() == nullptr)
            return nullptr;
        gate.SetDevices(core.Connections().m_NumWavIn, core.Connections().m_NumWavOut);
        LiftDialogContext context;
        context.model = &core.Disp();
        context.queue = &core.Queue();
        context.sendVoice = [&core](const VoiceCommand& command) {
            CPackRmt packet;
            packet.InitCommand(static_cast<int>(RmtCommand::Voice));
            packet.SetPriority(kPocketaPriority);
            if (BuildVoiceCommand(packet, command))
                core.Disp().QueueCommand(packet);
        };
        context.voice = VoiceOf(ggs);
        context.gate = &gate;
        context.timing = timing;
        return std::make_unique<CDrivLift>(*device, std::move(context), parent);
    };
}

} // namespace pocketa::lift

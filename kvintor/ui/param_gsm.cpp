#include "kvintor/ui/param_gsm.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "kvintor/link/kv_tree.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

using namespace kvparams;

namespace {

template <class W> W* Named(W* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}

QLineEdit* IntEdit(int id)
{
    auto* e = Named(new QLineEdit, id);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), e));
    e->setMaximumWidth(45);
    return e;
}

} // namespace

CParamGSM::CParamGSM(CKvintorApp& app, KvSlot& slot, QWidget* parent) : CSlotToolDlg(app, slot, parent), m_Model(slot)
{
    setObjectName("303");
    setWindowTitle(kvintor::Text(kvintor::ids::kGsmLinksTitle));
    auto* grid = new QGridLayout;
    const char* heads[] = {"",
                           kvintor::Text(kvintor::ids::kModuleColumn),
                           kvintor::Text(kvintor::ids::kSlotColumn),
                           kvintor::Text(kvintor::ids::kLeasedLineColumn),
                           kvintor::Text(kvintor::ids::kHoldColumn),
                           kvintor::Text(kvintor::ids::kDialColumn)};
    for (int c = 0; c < 6; ++c)
        grid->addWidget(new QLabel(heads[c]), 0, c);
    for (int k = 0; k < GsmParams::kRows; ++k) {
        const GsmRowIds ids = GsmIds(k);
        RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        if (k == 0)
            grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kOwnRow)), 1, 0);
        else {
            r.enable = Named(new QCheckBox(QString(kvintor::Text(kvintor::ids::kOutgoingLinkRow)).arg(k)), ids.enable);
            grid->addWidget(r.enable, k + 1, 0);
            connect(r.enable, &QCheckBox::toggled, this, [this, k] { ApplyRowRule(k); });
        }
        r.module = IntEdit(ids.module);
        r.slot = IntEdit(ids.slot);
        r.dedicated = Named(new QCheckBox, ids.dedicated);
        r.hold = IntEdit(ids.hold);
        r.dial = Named(new QLineEdit, ids.dial);
        r.dial->setMaxLength(21);
        r.dial->setMinimumWidth(180);
        connect(r.dedicated, &QCheckBox::toggled, this, [this, k] { ApplyRowRule(k); });
        grid->addWidget(r.module, k + 1, 1);
        grid->addWidget(r.slot, k + 1, 2);
        grid->addWidget(r.dedicated, k + 1, 3);
        grid->addWidget(r.hold, k + 1, 4);
        grid->addWidget(r.dial, k + 1, 5);
    }
    auto* more = new QGridLayout;
    const char* initLabels[] = {kvintor::Text(kvintor::ids::kFirstInitString),
                                kvintor::Text(kvintor::ids::kSecondInitString),
                                kvintor::Text(kvintor::ids::kThirdInitString)};
    for (int i = 0; i < 3; ++i) {
        m_Init[static_cast<std::size_t>(i)] = Named(new QLineEdit, 1269 + i);
        m_Init[static_cast<std::size_t>(i)]->setMaxLength(32);
        more->addWidget(new QLabel(initLabels[i]), i, 0);
        more->addWidget(m_Init[static_cast<std::size_t>(i)], i, 1, 1, 3);
    }
    const char* timingLabels[] = {kvintor::Text(kvintor::ids::kGsmCallWait),
                                  kvintor::Text(kvintor::ids::kGsmAnswerWait),
                                  kvintor::Text(kvintor::ids::kGsmAckWait),
                                  kvintor::Text(kvintor::ids::kGsmIdleHold),
                                  kvintor::Text(kvintor::ids::kGsmRetries),
                                  kvintor::Text(kvintor::ids::kGsmDialBlock),
                                  "AutoDog"};
    for (int i = 0; i < 7; ++i) {
        m_Timing[static_cast<std::size_t>(i)] = IntEdit(kGsmTimingIds[i]);
        more->addWidget(new QLabel(timingLabels[i]), 3 + i / 2, (i % 2) * 2);
        more->addWidget(m_Timing[static_cast<std::size_t>(i)], 3 + i / 2, (i % 2) * 2 + 1);
    }
    m_Key = Named(new QLineEdit(kKeyPlaceholder), 1315);
    m_Key->setMaxLength(8);
    m_Key->setEchoMode(QLineEdit::Password);
    connect(m_Key, &QLineEdit::textEdited, this, [this] { m_KeyEdited = true; });
    more->addWidget(new QLabel(kvintor::Text(kvintor::ids::kNetworkKey)), 7, 0);
    more->addWidget(m_Key, 7, 1);
    std::string why;
    m_KeyAllowed = m_App.PasswordKey(why).has_value();
    if (!m_KeyAllowed)
        m_Key->setToolTip(QString::fromStdString(why));
    m_Sensitivity = SoundSlider(1267, 1274, m_SensText);
    m_Volume = SoundSlider(1268, 1275, m_VolText);
    more->addWidget(new QLabel(kvintor::Text(kvintor::ids::kInputSensitivity)), 8, 0);
    more->addWidget(m_Sensitivity, 8, 1, 1, 2);
    more->addWidget(m_SensText, 8, 3);
    more->addWidget(new QLabel(kvintor::Text(kvintor::ids::kOutputVolume)), 9, 0);
    more->addWidget(m_Volume, 9, 1, 1, 2);
    more->addWidget(m_VolText, 9, 3);

    m_SaveButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kSaveButton)), 1053);
    m_SaveButton->setDefault(true);
    auto* read = Named(new QPushButton(kvintor::Text(kvintor::ids::kReadButton)), 1108);
    auto* gsm = Named(new QPushButton("GSM"), 1282);
    auto* pstn = Named(new QPushButton("PSTN"), 1283);
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read);
    buttons->addWidget(new QLabel(kvintor::Text(kvintor::ids::kParamsFor)));
    buttons->addWidget(gsm);
    buttons->addWidget(pstn);
    buttons->addStretch();
    buttons->addWidget(m_SaveButton);
    buttons->addWidget(cancel);
    connect(read, &QPushButton::clicked, this, [this] { RequestLinks(); });
    connect(gsm, &QPushButton::clicked, this, [this] { OnGsm(); });
    connect(pstn, &QPushButton::clicked, this, [this] { OnPstn(); });
    connect(m_SaveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(more);
    all->addLayout(buttons);
    ShowValues();
}

void CParamGSM::RequestLinks()
{
    m_UnshownTold = false;
    std::vector<std::pair<int, int>> reads = GsmParams::Reads();
    reads.insert(reads.begin() + 2, {kPasswordAddress, 4});
    for (int k = 0; k < GsmParams::kRows; ++k)
        reads.push_back({RowAddress(k), kRowSize});
    ReadPaced(reads);
}

void CParamGSM::ShowTiming(const GsmValues& v)
{
    for (int i = 0; i < 7; ++i)
        m_Timing[static_cast<std::size_t>(i)]->setText(QString::number(v.timing[static_cast<std::size_t>(i)]));
}

void CParamGSM::ShowValues()
{
    const GsmValues v = m_Model.Shown();
    for (int k = 0; k < GsmParams::kRows; ++k) {
        RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        const GsmRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        const bool shown = m_Model.RowRead(k) && (k == 0 || e.enabled);
        r.module->setText(shown ? QString::number(e.module) : QString());
        r.slot->setText(shown ? QString::number(e.slot) : QString());
        r.hold->setText(shown ? QString::number(e.hold) : QString());
        r.dial->setText(QString::fromStdString(e.dial));
        {
            const QSignalBlocker b1(r.dedicated);
            r.dedicated->setChecked(e.dedicated);
        }
        if (r.enable != nullptr) {
            const QSignalBlocker b2(r.enable);
            r.enable->setChecked(e.enabled);
            r.enable->setEnabled(m_Model.RowRead(k));
        }
    }
    m_Rows[0].module->setEnabled(false);
    m_Rows[0].slot->setEnabled(false);
    const bool own = m_Model.RowRead(0);
    m_Rows[0].dial->setEnabled(own);
    m_Rows[0].dedicated->setEnabled(own);
    m_Rows[0].hold->setEnabled(own && !m_Rows[0].dedicated->isChecked());
    m_Key->setEnabled(own && m_KeyAllowed);
    m_Key->setText(QString::fromStdString(v.key));
    m_KeyEdited = v.keyEdited;
    for (int i = 0; i < 3; ++i)
        m_Init[static_cast<std::size_t>(i)]->setText(QString::fromStdString(v.init[static_cast<std::size_t>(i)]));
    ShowTiming(v);
    m_Sensitivity->setValue(v.sensitivity);
    m_Volume->setValue(v.volume);
    m_SensText->setText(QString("(%1)").arg(v.sensitivity));
    m_VolText->setText(QString("(%1)").arg(v.volume));
    m_SaveButton->setEnabled(m_Model.AllRowsRead() && !Requesting() && !Saving());
    for (int k = 1; k < GsmParams::kRows; ++k)
        ApplyRowRule(k);
}

void CParamGSM::ApplyRowRule(int k)
{
    RowControls& r = m_Rows[static_cast<std::size_t>(k)];
    if (k == 0) {
        r.hold->setEnabled(m_Model.RowRead(0) && !r.dedicated->isChecked());
        return;
    }
    const bool on = r.enable->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{r.module, r.slot, r.dedicated, r.dial})
        w->setEnabled(on);
    r.hold->setEnabled(on && !r.dedicated->isChecked());
}

GsmValues CParamGSM::Gather() const
{
    GsmValues v = m_Model.m_Values;
    for (int k = 0; k < GsmParams::kRows; ++k) {
        const RowControls& r = m_Rows[static_cast<std::size_t>(k)];
        GsmRow& e = k == 0 ? v.own : v.links[static_cast<std::size_t>(k - 1)];
        e.enabled = r.enable != nullptr && r.enable->isChecked();
        e.module = IntOf(r.module);
        e.slot = IntOf(r.slot);
        e.dedicated = r.dedicated->isChecked();
        e.hold = e.dedicated ? 0 : IntOf(r.hold);
        e.dial = r.dial->text().toStdString();
    }
    for (int i = 0; i < 3; ++i)
        v.init[static_cast<std::size_t>(i)] = m_Init[static_cast<std::size_t>(i)]->text().toStdString();
    for (int i = 0; i < 7; ++i)
        v.timing[static_cast<std::size_t>(i)] = IntOf(m_Timing[static_cast<std::size_t>(i)]);
    v.key = m_Key->text().toStdString();
    v.keyEdited = m_KeyEdited;
    v.sensitivity = m_Sensitivity->value();
    v.volume = m_Volume->value();
    return v;
}

void CParamGSM::OnGsm()
{
    GsmValues v = Gather();
    ApplyGsmPreset(v);
    ShowTiming(v);
    m_Init[0]->setText(QString::fromStdString(v.init[0]));
}

void CParamGSM::OnPstn()
{
    GsmValues v = Gather();
    ApplyPstnPreset(v);
    ShowTiming(v);
}

void CParamGSM::OnSave()
{
    const GsmValues v = Gather();
    SaveFlow flow;
    flow.check = m_Model.Validate(v);
    flow.keyChanged = KeyChanged(v.keyEdited, v.key);
    flow.writes = [this, &v](const CIdeaKey* key) {
        m_Model.m_Values = v;
        return m_Model.Save(v, key);
    };
    // The fields keep what was typed: the device's own values come back after its restart.
    if (SaveAndRestart(flow))
        OnSaveEnded();
}

void CParamGSM::OnSaveEnded() { m_SaveButton->setEnabled(m_Model.AllRowsRead() && !Requesting() && !Saving()); }

void CParamGSM::OnSlotPack(const CPack& pack)
{
    if (IsRestartNotice(pack)) {
        m_Model.OnRestartNotice();
        ShowValues();
        RequestLinks();
        return;
    }
    if (const auto answer = TakeMemoryAnswer(pack)) {
        const GsmValues edited = Gather();
        m_Model.OnMemory(*answer);
        if (answer->address != kPasswordAddress) {
            m_Model.m_Values.key = edited.key;
            m_Model.m_Values.keyEdited = edited.keyEdited;
        }
        ShowValues();
        // Once every row is in: the fields whose bytes the edits do not show, so that a save
        // that drops them is the engineer's choice.
        if (m_Model.AllRowsRead() && !m_UnshownTold) {
            m_UnshownTold = true;
            if (const std::string text = UnshownText(); !text.empty())
                m_App.Tell(text, BoxIcon::Warning);
        }
    }
}

std::string CParamGSM::UnshownText() const
{
    const std::vector<kvparams::UnshownBytes> unshown = m_Model.Unshown();
    if (unshown.empty())
        return {};
    std::string text = kvintor::LoadString(kvintor::ids::kUnshownBytes);
    for (const kvparams::UnshownBytes& u : unshown) {
        std::string line;
        if (u.field == 0)
            line = kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kUnshownOwnDial), {u.from});
        else if (u.field > 0)
            line = kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kUnshownLinkDial), {u.field, u.from});
        else
            line = kvintor::FormatNumbers(kvintor::LoadString(kvintor::ids::kUnshownInit), {-u.field, u.from});
        text += "\n" + line;
    }
    return text;
}

#include "kvintor/ui/param_mod.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "kvintor/link/kv_tree.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace kvparams;

namespace {
template <class W> W* Named(W* w, int id)
{
    w->setObjectName(QString::number(id));
    return w;
}
} // namespace

CParamMOD::CParamMOD(CKvintorApp& app, KvSlot& slot, QWidget* parent) : CSlotToolDlg(app, slot, parent)
{
    setObjectName("304");
    m_Type = Named(new QComboBox, 1272);
    for (const std::string& s : RadioTypeItems())
        m_Type->addItem(QString::fromStdString(s));
    m_Channel = Named(new QComboBox, 1273);
    m_ChannelLabel = Named(new QLabel, 1287);
    m_Power = Named(new QSlider(Qt::Horizontal), 1285);
    m_Power->setRange(1, 16);
    m_PowerLabel = Named(new QLabel(kvintor::Text(kvintor::ids::kRadioPower)), 1288);
    m_PowerText = Named(new QLineEdit, 1286);
    m_PowerText->setReadOnly(true);
    m_Sensitivity = SoundSlider(1267, 1274, m_SensText);
    m_Volume = SoundSlider(1268, 1275, m_VolText);
    m_Key = Named(new QLineEdit(kKeyPlaceholder), 1314);
    m_Key->setMaxLength(8);
    m_Key->setEchoMode(QLineEdit::Password);
    connect(m_Key, &QLineEdit::textEdited, this, [this] { m_KeyEdited = true; });
    std::string why;
    m_KeyAllowed = m_App.PasswordKey(why).has_value();
    if (!m_KeyAllowed)
        m_Key->setToolTip(QString::fromStdString(why));
    m_SaveButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kSaveButton)), 1270);
    m_SaveButton->setDefault(true);
    auto* read = Named(new QPushButton(kvintor::Text(kvintor::ids::kReadButton)), 1271);
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kModemType)), 0, 0);
    grid->addWidget(m_Type, 0, 1, 1, 2);
    grid->addWidget(m_ChannelLabel, 1, 0);
    grid->addWidget(m_Channel, 1, 1, 1, 2);
    grid->addWidget(m_PowerLabel, 2, 0);
    grid->addWidget(m_Power, 2, 1);
    grid->addWidget(m_PowerText, 2, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kInputSensitivity)), 3, 0);
    grid->addWidget(m_Sensitivity, 3, 1);
    grid->addWidget(m_SensText, 3, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kOutputVolume)), 4, 0);
    grid->addWidget(m_Volume, 4, 1);
    grid->addWidget(m_VolText, 4, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kNetworkKey)), 5, 0);
    grid->addWidget(m_Key, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(read);
    buttons->addStretch();
    buttons->addWidget(m_SaveButton);
    buttons->addWidget(cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);

    connect(m_Type, &QComboBox::activated, this, [this](int t) { OnTypeChosen(t); });
    connect(m_Power, &QSlider::valueChanged, this, [this](int p) {
        m_PowerText->setText(Gather().type == 1 ? QString::fromStdString(RadioPowerText(p)) : QString());
    });
    connect(read, &QPushButton::clicked, this, [this] { RequestParameters(); });
    connect(m_SaveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowValues();
}

void CParamMOD::RequestParameters()
{
    std::vector<std::pair<int, int>> reads = RadioParams::Reads();
    reads.insert(reads.begin(), {kPasswordAddress, 4});
    ReadPaced(reads);
}

void CParamMOD::OnTypeChosen(int type)
{
    RadioValues v = Gather();
    RadioParams::ChooseType(v, type);
    m_Model.m_Values = v;
    ShowValues();
}

void CParamMOD::ShowValues()
{
    const RadioValues& v = m_Model.m_Values;
    const bool read = m_Model.m_Read;
    setWindowTitle(QString::fromStdString(RadioTitle(v.type)));
    m_Type->setCurrentIndex(v.type >= 0 && v.type < m_Type->count() ? v.type : -1);
    m_Channel->clear();
    for (const std::string& s : RadioChannels(v.type))
        m_Channel->addItem(QString::fromStdString(s));
    m_Channel->setCurrentIndex(v.channel >= 0 && v.channel < m_Channel->count() ? v.channel : -1);
    m_ChannelLabel->setText(QString::fromStdString(RadioChannelLabel(v.type)));
    {
        const QSignalBlocker block(m_Power);
        m_Power->setValue(v.power);
    }
    m_PowerText->setText(v.type == 1 ? QString::fromStdString(RadioPowerText(v.power)) : QString());
    m_Sensitivity->setValue(v.sensitivity);
    m_Volume->setValue(v.volume);
    m_SensText->setText(QString("(%1)").arg(v.sensitivity));
    m_VolText->setText(QString("(%1)").arg(v.volume));
    m_Key->setText(QString::fromStdString(v.key));
    m_KeyEdited = v.keyEdited;
    for (QWidget* w : std::initializer_list<QWidget*>{m_Sensitivity, m_Volume, m_Type, m_Channel})
        w->setEnabled(read);
    m_SaveButton->setEnabled(read && !Saving());
    m_Key->setEnabled(read && m_KeyAllowed);
    m_Power->setEnabled(read && v.type == 1);
    m_PowerLabel->setEnabled(v.type == 1);
}

RadioValues CParamMOD::Gather() const
{
    RadioValues v = m_Model.m_Values;
    v.type = m_Type->currentIndex() < 0 ? 0 : m_Type->currentIndex();
    v.channel = m_Channel->currentIndex();
    v.power = m_Power->value();
    v.sensitivity = m_Sensitivity->value();
    v.volume = m_Volume->value();
    v.key = m_Key->text().toStdString();
    v.keyEdited = m_KeyEdited;
    return v;
}

void CParamMOD::OnSave()
{
    const RadioValues v = Gather();
    SaveFlow flow;
    flow.check = m_Model.Validate(v);
    flow.checkIcon = BoxIcon::Error;
    flow.keyChanged = KeyChanged(v.keyEdited, v.key);
    flow.writes = [this, &v](const CIdeaKey* key) {
        m_Model.m_Values = v;
        return m_Model.Save(v, key);
    };
    if (SaveAndRestart(flow))
        OnSaveEnded();
}

void CParamMOD::OnSaveEnded() { m_SaveButton->setEnabled(m_Model.m_Read && !Saving()); }

void CParamMOD::OnSlotPack(const CPack& pack)
{
    if (IsRestartNotice(pack)) {
        m_Model.OnRestartNotice();
        ShowValues();
        RequestParameters();
        return;
    }
    if (const auto answer = TakeMemoryAnswer(pack)) {
        if (answer->address != kPasswordAddress) {
            const RadioValues edited = Gather();
            m_Model.m_Values.key = edited.key;
            m_Model.m_Values.keyEdited = edited.keyEdited;
        }
        m_Model.OnMemory(*answer);
        ShowValues();
    }
}

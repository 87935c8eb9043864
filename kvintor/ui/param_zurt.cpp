#include "kvintor/ui/param_zurt.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/bus/pack.h"
#include "core/text/kind_names.h"
#include "kvintor/link/kv_tree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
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

QComboBox* Combo(int id, const std::vector<std::string>& items)
{
    auto* c = Named(new QComboBox, id);
    for (const std::string& s : items)
        c->addItem(QString::fromStdString(s));
    return c;
}

} // namespace

CParamZURT::CParamZURT(CKvintorApp& app, KvSlot& slot, QWidget* parent) : CSlotToolDlg(app, slot, parent)
{
    setObjectName("301");
    m_Level = Named(new QLineEdit, 1034);
    m_Region = Named(new QLineEdit, 1035);
    m_Number = Named(new QLineEdit, 1036);
    for (QLineEdit* e : {m_Level, m_Region, m_Number})
        e->setReadOnly(true);
    m_Signal = Named(new QSlider(Qt::Horizontal), 1046);
    m_Signal->setRange(1, 8);
    m_SignalText = Named(new QLineEdit("(4)"), 1047);
    m_SignalText->setReadOnly(true);
    m_SignalText->setMaximumWidth(50);
    connect(m_Signal, &QSlider::valueChanged, this, [this](int v) { m_SignalText->setText(QString("(%1)").arg(v)); });
    m_Type1 = Named(new QCheckBox(kvintor::Text(kvintor::ids::kLineDevicesUnits)), 1050);
    m_Type2 = Named(new QCheckBox(kvintor::Text(kvintor::ids::kLineDevicesIt)), 1051);
    m_Crystal = Combo(1053, ZurtCrystals());
    m_Sound = Combo(1054, ZurtSoundModes());
    m_Display = Combo(1055, ZurtDisplayModes());
    m_Supply = Named(new QCheckBox(kvintor::Text(kvintor::ids::kLinePower60V)), 1057);
    m_Overload = Named(new QCheckBox(kvintor::Text(kvintor::ids::kNoOverloadCheck)), 1059);
    auto* refresh = Named(new QPushButton(kvintor::Text(kvintor::ids::kRefreshButton)), 1052);
    m_SaveButton = Named(new QPushButton(kvintor::Text(kvintor::ids::kSaveButton)), 1056);
    auto* cancel = new QPushButton(kvintor::Text(kvintor::ids::kCancelButton));

    auto* key = new QGroupBox(kvintor::Text(kvintor::ids::kServiceKey));
    auto* kg = new QGridLayout(key);
    kg->addWidget(new QLabel(kvintor::Text(kvintor::ids::kServiceKeyLevel)), 0, 0);
    kg->addWidget(m_Level, 0, 1);
    kg->addWidget(new QLabel(kvintor::Text(kvintor::ids::kServiceKeyRegion)), 1, 0);
    kg->addWidget(m_Region, 1, 1);
    kg->addWidget(new QLabel(kvintor::Text(kvintor::ids::kServiceKeyNumber)), 2, 0);
    kg->addWidget(m_Number, 2, 1);
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(key, row++, 0, 1, 3);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kLineSignalLevel)), row, 0);
    grid->addWidget(m_Signal, row, 1);
    grid->addWidget(m_SignalText, row++, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kLineDeviceType)), row, 0);
    grid->addWidget(m_Type1, row, 1);
    grid->addWidget(m_Type2, row++, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kUnitCrystalFrequency)), row, 0);
    grid->addWidget(m_Crystal, row++, 1, 1, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kSoundMode)), row, 0);
    grid->addWidget(m_Sound, row++, 1, 1, 2);
    grid->addWidget(new QLabel(kvintor::Text(kvintor::ids::kDisplayMode)), row, 0);
    grid->addWidget(m_Display, row++, 1, 1, 2);
    grid->addWidget(m_Supply, row++, 0, 1, 3);
    grid->addWidget(m_Overload, row++, 0, 1, 3);
    grid->addWidget(refresh, row, 0);
    grid->addWidget(m_SaveButton, row, 1);
    grid->addWidget(cancel, row, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    connect(refresh, &QPushButton::clicked, this, [this] { RequestParameters(); });
    connect(m_SaveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    RequestParameters();
    SetTitle();
    UpdateControls();
    ZurtFromWords(m_Slot.m_Words, m_Values);
    ShowValues();
}

void CParamZURT::SetTitle()
{
    setWindowTitle(QString("%1 (v%2.%3)")
                       .arg(QString::fromStdString(GetNodeTypeName(m_Slot.m_NodeKind)))
                       .arg(m_Slot.m_NodeInfo[0], 2, 10, QChar('0'))
                       .arg(m_Slot.m_NodeInfo[1], 2, 10, QChar('0')));
}

void CParamZURT::RequestParameters()
{
    m_Slot.SendShort(0, PackCommand::NodeInfoRequest, 0);
    m_Slot.SendShort(0, PackCommand::SlotReportRequest, 0);
    for (int w : {1, 2, 8, 13, 16, 17})
        m_Slot.SendShort(0, PackCommand::ParameterWord, w);
    m_Slot.Flush();
}

void CParamZURT::UpdateControls()
{
    for (int id : {1050, 1051, 1053, 1054, 1055, 1057, 1059})
        Find(id)->setEnabled(true);
    m_Signal->setEnabled(true);
    const ZurtRules rules = ZurtKindRules(m_Slot.m_NodeKind, m_Slot.m_NodeInfo[0], m_Slot.m_NodeInfo[1]);
    if (!rules.text1050.empty())
        m_Type1->setText(QString::fromStdString(rules.text1050));
    if (!rules.text1051.empty())
        m_Type2->setText(QString::fromStdString(rules.text1051));
    for (int id : rules.disabled)
        Find(id)->setEnabled(false);
}

void CParamZURT::ShowValues()
{
    const bool keyShown = m_Slot.m_HasStatus && (m_Slot.m_Status[2].load() & 1) != 0;
    m_Level->setText(QString::number(keyShown ? m_Values.keyLevel : 0));
    m_Region->setText(QString::number(keyShown ? m_Values.keyRegion : 0));
    m_Number->setText(QString::number(keyShown ? m_Values.keyNumber : 0));
    m_Signal->setValue(m_Values.signal);
    m_SignalText->setText(QString("(%1)").arg(m_Values.signal));
    m_Type1->setChecked(m_Values.type1);
    m_Type2->setChecked(m_Values.type2);
    m_Crystal->setCurrentIndex(m_Values.crystal < m_Crystal->count() ? m_Values.crystal : -1);
    m_Sound->setCurrentIndex(m_Values.sound < m_Sound->count() ? m_Values.sound : -1);
    m_Display->setCurrentIndex(m_Values.display < m_Display->count() ? m_Values.display : -1);
    m_Supply->setChecked(m_Values.supply60);
    m_Overload->setChecked(m_Values.overloadOff);
}

ZurtValues CParamZURT::Gather() const
{
    ZurtValues v = m_Values;
    v.signal = m_Signal->value();
    v.type1 = m_Type1->isChecked();
    v.type2 = m_Type2->isChecked();
    if (m_Crystal->currentIndex() >= 0)
        v.crystal = m_Crystal->currentIndex();
    if (m_Sound->currentIndex() >= 0)
        v.sound = m_Sound->currentIndex();
    if (m_Display->currentIndex() >= 0)
        v.display = m_Display->currentIndex();
    v.supply60 = m_Supply->isChecked();
    v.overloadOff = m_Overload->isChecked();
    return v;
}

void CParamZURT::OnSave()
{
    m_Values = Gather();
    const auto words = ZurtWords(m_Slot.m_Words, m_Values);
    SaveFlow flow;
    if (!words)
        flow.check = FieldCheck{kvintor::Text(kvintor::ids::kNvramNotRead), 0};
    flow.checkIcon = BoxIcon::Question;
    flow.writes = [this, &words](const CIdeaKey*) {
        MemoryWrites writes;
        for (const auto& w : *words)
            writes.words.push_back(w);
        m_Signal->setEnabled(false);
        for (int id : {1050, 1051, 1053, 1054, 1055, 1057, 1059})
            Find(id)->setEnabled(false);
        return writes;
    };
    SaveAndRestart(flow);
}

void CParamZURT::OnSlotPack(const CPack& pack)
{
    if (IsRestartNotice(pack)) {
        ShowValues();
        RequestParameters();
        return;
    }
    switch (static_cast<PackCommand>(pack.m_Command)) {
    case PackCommand::NodeInfo:
        SetTitle();
        UpdateControls();
        break;
    case PackCommand::SlotReport:
        ShowValues();
        break;
    case PackCommand::ParameterReply: {
        int n = 0;
        std::uint16_t v = 0;
        if (pack.GetNodeWord(n, v))
            m_Slot.m_Words.Set(n, v);
        ZurtFromWords(m_Slot.m_Words, m_Values);
        m_Slot.m_KeyLevel = m_Values.keyLevel;
        m_Slot.m_KeyRegion = m_Values.keyRegion;
        m_Slot.m_KeyNumber = m_Values.keyNumber;
        ShowValues();
        break;
    }
    default:
        break;
    }
}

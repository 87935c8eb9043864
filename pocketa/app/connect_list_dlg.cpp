#include "pocketa/app/connect_list_dlg.h"

#include "core/app/message_box.h"
#include "pocketa/model/connection_list.h"
#include "pocketa/ui/connection_editor.h"
#include "platform/qt/screen_fit.h"
#include "platform/qt/text_fit.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pocketa::app {
CParDispEditor::CParDispEditor(CListDisp& list, CMessageBoxService& boxes, QWidget* parent)
    : m_List(list), m_Boxes(boxes), m_Parent(parent)
{
}

bool CParDispEditor::Edit(CPult& connection, CParPult& parameters, bool isNew)
{
    ui::ConnectionFields fields;
    fields.name = QString::fromStdString(connection.m_Name);
    fields.serverIp = parameters.m_ServerIp;
    fields.dataPort = parameters.m_DataPort;
    fields.voicePort = parameters.m_VoicePort;
    fields.user = QString::fromStdString(parameters.m_User);
    fields.password = QString::fromStdString(parameters.m_Password);
    fields.onRingIn = parameters.m_OnRingIn != 0;
    QStringList others;
    for (CPult* other : m_List.Connections())
        if (other != &connection)
            others << QString::fromStdString(other->m_Name);
    ui::CParDisp dialog(fields, !isNew, others, m_Boxes, m_Parent);
    if (dialog.exec() != 1)
        return false;
    connection.m_Name = fields.name.toStdString();
    parameters.m_ServerIp = fields.serverIp;
    parameters.m_DataPort = fields.dataPort;
    parameters.m_VoicePort = fields.voicePort;
    parameters.m_User = fields.user.toStdString();
    parameters.m_Password = fields.password.toStdString();
    parameters.m_OnRingIn = fields.onRingIn ? 1 : 0;
    return true;
}

CListConnectDlg::CListConnectDlg(CListDisp& list, PocketaDisp& disp, CMessageBoxService& boxes, CBadLog& badLog,
                                 std::function<bool()> canConnect, QWidget* parent)
    : QDialog(parent), m_Editor(list, boxes, this), m_Logic(list, disp, boxes, m_Editor, badLog),
      m_CanConnect(std::move(canConnect)), m_Combo(new QComboBox(this)),
      m_New(new QPushButton(QStringLiteral("Новое"), this)), m_Edit(new QPushButton(QStringLiteral("Изменить"), this)),
      m_Delete(new QPushButton(QStringLiteral("Удалить"), this)),
      m_Connect(new QPushButton(QStringLiteral("Подключиться"), this)),
      m_Cancel(new QPushButton(QStringLiteral("Отменить"), this))
{
    setObjectName("137");
    setWindowTitle(QStringLiteral("Подключение"));
    m_Combo->setObjectName("1008");
    m_Combo->setEditable(false);
    m_New->setObjectName("1009");
    m_Edit->setObjectName("1010");
    m_Delete->setObjectName("1011");
    m_Connect->setObjectName("1018");
    m_Cancel->setObjectName("2");
    m_Connect->setDefault(true);
    for (QPushButton* b : {m_New, m_Edit, m_Delete, m_Cancel})
        b->setAutoDefault(false);
    // Three in a row on the narrow screen: the texts are made to fit the keys, not the keys
    // the texts.
    for (QPushButton* b : {m_New, m_Edit, m_Delete, m_Connect, m_Cancel})
        b->setMinimumWidth(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Подключения"), this));
    layout->addWidget(m_Combo);
    auto* row = new QGridLayout;
    row->addWidget(m_New, 0, 0);
    row->addWidget(m_Edit, 0, 1);
    row->addWidget(m_Delete, 0, 2);
    layout->addLayout(row);
    layout->addStretch(1);
    auto* bottom = new QGridLayout;
    bottom->addWidget(m_Connect, 0, 0);
    bottom->addWidget(m_Cancel, 0, 1);
    layout->addLayout(bottom);

    connect(m_New, &QPushButton::clicked, this, &CListConnectDlg::OnNew);
    connect(m_Edit, &QPushButton::clicked, this, &CListConnectDlg::OnEdit);
    connect(m_Delete, &QPushButton::clicked, this, &CListConnectDlg::OnDelete);
    connect(m_Connect, &QPushButton::clicked, this, &CListConnectDlg::OnConnect);
    connect(m_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    platform::qt::KeepOnHandheldScreen(*this, platform::qt::kHandheldScreen);
}

void CListConnectDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    platform::qt::FitTextsToWidgets(*this);
}

QPushButton* CListConnectDlg::Button(int id) const
{
    switch (id) {
    case 1009:
        return m_New;
    case 1010:
        return m_Edit;
    case 1011:
        return m_Delete;
    case 1018:
        return m_Connect;
    case 2:
        return m_Cancel;
    default:
        return nullptr;
    }
}

void CListConnectDlg::Init(const std::string& listFile)
{
    m_Logic.Init(listFile);
    Refill();
}

std::string CListConnectDlg::Chosen() const { return m_Combo->currentText().toStdString(); }

void CListConnectDlg::Refill()
{
    m_Combo->clear();
    for (const std::string& name : m_Logic.Names())
        m_Combo->addItem(QString::fromStdString(name));
    const QString current = QString::fromStdString(m_Logic.ComboText());
    // Several connections may share a name: the current one is the last of them.
    int index = -1;
    for (int i = 0; i < m_Combo->count(); ++i)
        if (m_Combo->itemText(i) == current)
            index = i;
    m_Combo->setCurrentIndex(current.isEmpty() ? -1 : index);
}

void CListConnectDlg::OnConnect()
{
    if (m_CanConnect && !m_CanConnect())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = m_Logic.OnConnect(Chosen());
    QApplication::restoreOverrideCursor();
    Refill();
    if (connected)
        done(CListConnect::kConnected);
}

void CListConnectDlg::OnNew()
{
    m_Logic.OnNew();
    Refill();
}

void CListConnectDlg::OnEdit()
{
    m_Logic.OnEdit(Chosen());
    Refill();
}

void CListConnectDlg::OnDelete()
{
    m_Logic.OnDelete(Chosen());
    Refill();
}

} // namespace pocketa::app

#include "kvintor/ui/kv_cells.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "core/text/kind_names.h"
#include "kvintor/link/bus_subnet.h"
#include "kvintor/link/kv_tree.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kGreen(0, 255, 128);
const QColor kGrey(192, 192, 192);

} // namespace

QFont CellFont(const QWidget& widget)
{
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(std::max(8, static_cast<int>(40.0 * widget.logicalDpiX() / 254.0)));
    return font;
}

// --- Node module ---------------------------------------------------------------------------

CMMI::CMMI(QWidget* parent) : QAbstractButton(parent) { setObjectName("4013"); }

void CMMI::SetAnswered(bool answered)
{
    m_Answered = answered;
    update();
}

void CMMI::SetModule(int module)
{
    m_Module = module;
    update();
}

void CMMI::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(CellFont(*this));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_Answered ? kGreen : kGrey);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const QRect body(r.left(), r.top(), std::max(1, r.width() - 30), r.height());
    p.drawRect(body);
    p.save();
    p.translate(body.center());
    p.rotate(-90);
    const QRect turned(-body.height() / 2, -body.width() / 2, body.height(), body.width());
    p.drawText(turned, Qt::AlignCenter, QString(kvintor::Text(kvintor::ids::kNodeModuleCell)).arg(m_Module));
    p.restore();
    const int strip = body.right() + 1;
    const int usable = r.height() - 10;
    for (int i = 0; i < 8; ++i) {
        const QRect cell(strip, r.top() + 5 + i * usable / 8, 29, usable / 8);
        p.drawRect(cell);
        p.drawText(cell, Qt::AlignCenter, QString::number(i));
    }
}

// --- Slot ----------------------------------------------------------------------------------

CSlotMMI::CSlotMMI(CBusSubnet& subnet, int number, QWidget* parent)
    : QAbstractButton(parent), m_Subnet(subnet), m_Number(number)
{
    setObjectName(QString::number(4005 + number));
    setToolTip(QString(kvintor::Text(kvintor::ids::kSlotCellTip)).arg(number));
}

bool CSlotMMI::HasSlot() const { return m_Subnet.FindSlot(m_Subnet.m_OwnModule, m_Number) != nullptr; }

QString CSlotMMI::Text() const
{
    const KvSlot* slot = m_Subnet.FindSlot(m_Subnet.m_OwnModule, m_Number);
    if (slot == nullptr)
        return kvintor::Text(kvintor::ids::kEmptySlot);
    return QString("%1 (v%2.%3)")
        .arg(QString::fromStdString(GetNodeTypeName(slot->m_NodeKind)))
        .arg(slot->m_NodeInfo[0], 2, 10, QChar('0'))
        .arg(slot->m_NodeInfo[1], 2, 10, QChar('0'));
}

void CSlotMMI::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(CellFont(*this));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(HasSlot() ? kGreen : kGrey);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.drawRect(r);
    p.drawText(r, Qt::AlignCenter, Text());
}

void CSlotMMI::mousePressEvent(QMouseEvent* e)
{
    if ((e->button() == Qt::LeftButton || e->button() == Qt::RightButton) && onPress)
        onPress(*this, e->globalPosition().toPoint());
    e->accept();
}

// --- Lift unit -----------------------------------------------------------------------------

CMngLB::CMngLB(KvSlot& controller, int unit, QWidget* parent)
    : QAbstractButton(parent), m_Controller(controller), m_Unit(unit)
{
    setObjectName(QString::number(4013 + unit));
    setToolTip(QString(kvintor::Text(kvintor::ids::kUnitCellTip)).arg(unit));
}

CDev* CMngLB::Device() const { return m_Controller.FindDevice(m_Unit); }

bool CMngLB::Listed() const
{
    bool listed = false;
    return IsLiftUnitListed(m_Controller.m_Words, m_Unit, listed) && listed;
}

bool CMngLB::FaultLamp() const
{
    const CDev* dev = Device();
    if (dev == nullptr || !Listed())
        return false;
    const CDevState& s = dev->m_States[0];
    static constexpr int kFlags[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 40, 41};
    for (int f : kFlags)
        if (s.Test(f))
            return true;
    return false;
}

bool CMngLB::LinkLamp() const
{
    const CDev* dev = Device();
    if (dev == nullptr || !Listed())
        return false;
    const CDevState& s = dev->m_States[0];
    return !s.Test(40) && !s.Test(41);
}

void CMngLB::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(CellFont(*this));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(kGrey);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.drawRoundedRect(r, 5, 5);
    p.drawText(r.adjusted(r.width() / 3, 0, 0, 0), Qt::AlignCenter, QString::number(m_Unit));
    const int d = std::max(4, std::min(width(), height()) / 2 - 8);
    p.setBrush(FaultLamp() ? QColor(255, 0, 0) : QColor(128, 128, 128));
    p.drawEllipse(QRect(2 + 4, 2 + 2, d, d));
    p.setBrush(LinkLamp() ? QColor(0, 255, 0) : QColor(128, 128, 128));
    p.drawEllipse(QRect(2 + 4, height() / 2 + 2, d, d));
}

void CMngLB::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && onRightPress)
        onRightPress(*this, e->globalPosition().toPoint());
    e->accept();
}

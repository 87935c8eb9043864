#include "pocketa/lift/lift_views.h"

#include "pocketa/lift/state_images.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/ui/icons.h"

#include <QPainter>
#include <algorithm>

namespace pocketa::lift {

CStateLift::CStateLift(CPocketaDev& device, QWidget* parent) : QAbstractButton(parent), m_Device(device)
{
    setObjectName("1004");
    setFocusPolicy(Qt::NoFocus);
}

int CStateLift::ImageIndex() const
{
    if (m_Device.Par() == nullptr)
        return 2;
    const bus::LiftCar& car = m_Device.m_Unit.car;
    return SelectStateImage(car.door, car.motion, car.load);
}

QSize CStateLift::sizeHint() const
{
    const int side = StateImageSize();
    return {side, side};
}

void CStateLift::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const auto& images = StateImageList();
    const int i = ImageIndex();
    if (i >= 0 && i < static_cast<int>(images.size()))
        p.drawPixmap(0, 0, images[static_cast<std::size_t>(i)]);
}

int ClassImageIndex(int stateClass) noexcept
{
    if (stateClass < 0 || stateClass > 11)
        return 0;
    return stateClass == 11 ? 0 : stateClass + 1;
}

std::vector<StatusRow> StatusRows(const CPocketaDev& device)
{
    std::vector<StatusRow> rows;
    const CParDev* par = device.Par();
    if (par == nullptr || !device.m_StateTime)
        return rows;
    const CDevState& state = device.Current();
    for (int flag : {SF_NO_INFO, SF_NO_LINK})
        if (state.Test(flag))
            rows.push_back({QString::fromStdString(GetStateName(flag)), ClassImageIndex(par->GetStateClass(flag))});
    if (rows.empty()) {
        for (int flag = 0; flag <= SF_IDLE_1H; ++flag) {
            if (flag == SF_MAIN_DRIVE_ON || flag == SF_DISPATCHER_CALL_MR || flag == SF_STAT_LOW_BIT ||
                flag == SF_STAT_HIGH_BIT || !state.Test(flag))
                continue;
            const std::string text = par->GetStateText(flag);
            if (!text.empty())
                rows.push_back({QString::fromStdString(text), ClassImageIndex(par->GetStateClass(flag))});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StatusRow& a, const StatusRow& b) { return a.image < b.image; });
    return rows;
}

CListStatus::CListStatus(CPocketaDev& device, QWidget* parent) : QListWidget(parent), m_Device(device)
{
    setObjectName("1005");
    setViewMode(QListView::ListMode);
    setIconSize(QSize(kImageSize, kImageSize));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
}

void CListStatus::Init()
{
    // Class 11 first, then classes 0 to 10.
    m_Images.clear();
    m_Images.push_back(pocketa::ui::StateClassPixmap(11, kImageSize));
    for (int c = 0; c <= 10; ++c)
        m_Images.push_back(pocketa::ui::StateClassPixmap(c, kImageSize));
}

void CListStatus::Update()
{
    clear();
    if (m_Images.empty())
        Init();
    for (const StatusRow& row : StatusRows(m_Device)) {
        auto* item = new QListWidgetItem(QIcon(m_Images[static_cast<std::size_t>(row.image)]), row.text, this);
        item->setData(kRowImageRole, row.image);
    }
}

} // namespace pocketa::lift

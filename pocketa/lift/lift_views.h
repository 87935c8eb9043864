#pragma once

// The two views of one unit in the lift dialog: the car picture and the list of active
// state flags.

#include <QAbstractButton>
#include <QListWidget>
#include <QString>
#include <vector>

class CPocketaDev;

namespace pocketa::lift {

// The car picture: the state image the unit's door, motion and load pick, at the top-left
// corner.
class CStateLift final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CStateLift(CPocketaDev& device, QWidget* parent = nullptr);
    // The image the unit's current state picks.
    int ImageIndex() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPocketaDev& m_Device;
};

struct StatusRow {
    QString text;
    int image = 0; // index in the class image list: class 11 is 0, class c is c + 1
};

// The rows of the state list in their order: nothing before a state arrived; flags 40 and 41
// alone when set; else the set flags 0..39 with a text, without 21, 25, 27 and 28; sorted by
// their image.
std::vector<StatusRow> StatusRows(const CPocketaDev& device);
// Image of a state class in the list (class 11 first).
int ClassImageIndex(int stateClass) noexcept;

class CListStatus final : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kImageSize = 32;
    static constexpr int kRowImageRole = Qt::UserRole + 1;

    explicit CListStatus(CPocketaDev& device, QWidget* parent = nullptr);
    // The 12 class pictures.
    void Init();
    void Update();
    const std::vector<QPixmap>& Images() const { return m_Images; }

private:
    CPocketaDev& m_Device;
    std::vector<QPixmap> m_Images;
};

} // namespace pocketa::lift

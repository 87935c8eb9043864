#pragma once

// The owner-drawn cells of Kvintor's windows: the node module (vertical label, slot strip),
// a slot with its device, a lift unit of a local-bus controller with its two lamps.

#include <QAbstractButton>

#include <functional>

class CBusSubnet;
class KvSlot;
class CDev;

// The cell font: Arial bold, 4 mm high at the screen's horizontal resolution.
QFont CellFont(const QWidget& widget);

class CMMI : public QAbstractButton {
    Q_OBJECT
public:
    explicit CMMI(QWidget* parent = nullptr);
    void SetAnswered(bool answered);
    bool Answered() const { return m_Answered; }
    void SetModule(int module);
    QSize sizeHint() const override { return {110, 300}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_Answered = false;
    int m_Module = 0;
};

class CSlotMMI : public QAbstractButton {
    Q_OBJECT
public:
    CSlotMMI(CBusSubnet& subnet, int number, QWidget* parent = nullptr);
    int Number() const { return m_Number; }
    // The text shown: "<kind> (vMM.mm)" or "пустой слот".
    QString Text() const;
    bool HasSlot() const;
    QSize sizeHint() const override { return {360, 34}; }

    // Left or right press: the cell's menu at that point.
    std::function<void(CSlotMMI& cell, QPoint global)> onPress;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CBusSubnet& m_Subnet;
    int m_Number;
};

class CMngLB : public QAbstractButton {
    Q_OBJECT
public:
    CMngLB(KvSlot& controller, int unit, QWidget* parent = nullptr);
    int Unit() const { return m_Unit; }
    // Listed in the controller's words 32..47 (false while the word is unknown).
    bool Listed() const;
    // Upper lamp: listed and any fault flag; lower lamp: listed and the unit is linked.
    bool FaultLamp() const;
    bool LinkLamp() const;
    QSize sizeHint() const override { return {90, 60}; }

    std::function<void(CMngLB& cell, QPoint global)> onRightPress;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CDev* Device() const;
    KvSlot& m_Controller;
    int m_Unit;
};

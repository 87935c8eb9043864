#pragma once

// The criterion scale (control 3004): grey while the criterion is not valid, else red up to
// the criterion and green after it, with a black marker at the criterion and frames at the
// average (blue) and the last measured value (teal). The marker can be dragged; the scale
// only reports where to (the owner decides).

#include "tools/vocalis/level_scale.h"

#include <QWidget>

#include <functional>

class CLevelGGS final : public QWidget {
public:
    struct Values {
        bool valid = false;
        int criterion = 0;
        int measured = -1; // outside 0..100: not drawn
        int average = -1;
    };

    explicit CLevelGGS(QWidget* parent = nullptr);

    // Called with the dragged criterion (1..100) while the marker is dragged.
    void SetOwner(std::function<void(int criterion)> dragged);
    void SetValues(const Values& values);
    const Values& GetValues() const noexcept { return m_Values; }
    bool IsDragging() const noexcept { return m_Dragging; }
    bool IsOverMarker() const noexcept { return m_OverMarker; }
    vocalis::ScaleArea Area() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(int)> m_Dragged;
    Values m_Values;
    bool m_Dragging = false;
    bool m_OverMarker = false;
};

#pragma once

// For tests that drive a program with real clicks from outside (xdotool): every 100 ms the
// program writes where its visible windows and their controls are on the screen, so that
// the test knows where to click. It answers nothing and presses nothing itself. One line per
// window, control or tree row, tab-separated:
//   window  <title>  <class>  <object name>  x y w h
//   control <window title>  <class>  <object name>  <text>  x y w h
//   row     <window title>  <tree object name>  <depth>  <text>  x y w h
//   focus   <window title>  <class>  <object name>  <text>  x y w h   (the control that has the
//           keyboard focus, after that window's controls)
// Written to a temporary file and renamed, so a reader never sees half a map.

#include <QObject>
#include <QString>
#include <QTimer>

namespace platform::qt {

// The file the programs write their map to, when their test hooks are on.
inline constexpr char kWidgetMapVariable[] = "ZORV_TEST_WIDGET_MAP";

class WidgetMap final : public QObject {
public:
    explicit WidgetMap(QString path, QObject* parent = nullptr);

    // The map as it would be written now.
    static QString Describe();
    // Writes the map when it changed since the last write: 0 or the writer's error code.
    int Write();

private:
    QString m_Path;
    QString m_Last;
    QTimer m_Timer;
};

} // namespace platform::qt

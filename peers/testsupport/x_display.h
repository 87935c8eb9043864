#pragma once

// A virtual X display with a window manager for tests that use a program as its user
// would: Xvfb at a given size, openbox on it, real clicks and typing through xdotool,
// screenshots of the whole screen, and the program's map of where its windows and controls
// are (its widget-map hook, which answers nothing itself). Header only; for tests. Skips
// when Xvfb, openbox or xdotool are missing (scripts/setup.sh installs them).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/testsupport/e2e_support.h"

namespace e2e {

// One line of the widget map.
struct MapEntry {
    std::string kind;   // window, control, row
    std::string window; // the window's title
    std::string cls;    // class (a row: the tree's object name)
    std::string name;   // object name (a row: its depth)
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

// The control that shows an open box's text: the box's own label, or the view the handheld
// boxes put in its place to scroll a text the screen has no room for.
inline bool IsBoxText(const MapEntry& e)
{
    return e.kind == "control" && (e.name == "qt_msgbox_label" || e.name == "scrolledBoxText");
}

inline std::vector<MapEntry> ReadWidgetMap(const fs::path& path)
{
    std::vector<MapEntry> entries;
    for (const std::string& line : ReadLinesOf(path)) {
        std::vector<std::string> f;
        std::stringstream in(line);
        std::string field;
        while (std::getline(in, field, '\t'))
            f.push_back(field);
        MapEntry e;
        std::string place;
        if (f.size() == 5 && f[0] == "window") {
            e = {f[0], f[1], f[2], f[3], "", 0, 0, 0, 0};
            place = f[4];
        } else if (f.size() == 6 && (f[0] == "control" || f[0] == "row" || f[0] == "focus")) {
            e = {f[0], f[1], f[2], f[3], f[4], 0, 0, 0, 0};
            place = f[5];
        } else {
            continue;
        }
        std::istringstream(place) >> e.x >> e.y >> e.w >> e.h;
        entries.push_back(e);
    }
    return entries;
}

// Starts Xvfb at `size` ("WxH"), logging to `folder`/xvfb.log; the display (":N"), or empty
// when it did not start.
inline std::string StartVirtualDisplay(Process& xvfb, const fs::path& folder, const std::string& size)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const std::string fd = std::to_string(pipeFds[1]);
    // Without -noreset the server starts afresh whenever its last client leaves: a probe of
    // the window manager's readiness that leaves before openbox has connected resets it under
    // openbox's connection, and openbox ends without a display.
    const bool started = xvfb.StartLogged(
        {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"}, {},
        folder / "xvfb.log");
    ::close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (started && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// Starts openbox on `display` (logging to `folder`/openbox.log) and waits until it is ready:
// openbox answers for its root window's properties before it has read its menus and taken
// the windows it finds; its start-up command runs once it has.
inline bool StartOpenbox(Process& wm, const std::string& display, const fs::path& folder,
                         std::map<std::string, std::string> env)
{
    const fs::path started = folder / "openbox.started";
    fs::remove(started);
    env["DISPLAY"] = display;
    if (!wm.StartLogged({"/usr/bin/openbox", "--sm-disable", "--startup", "/usr/bin/touch " + started.string()}, env,
                        folder / "openbox.log"))
        return false;
    return Until(
        [&] {
            return fs::exists(started) &&
                std::system(
                    ("DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'")
                        .c_str()) == 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
}

class XDisplay {
public:
    ~XDisplay() { Stop(); }

    // The first tool missing for a display, empty when all are there.
    static std::string MissingTool()
    {
        for (const char* tool :
             {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/import"})
            if (!fs::exists(tool))
                return tool;
        return {};
    }

    // Starts the display at `size` ("WxH") with openbox; its logs and the map in `folder`.
    void Start(const fs::path& folder, const std::string& size)
    {
        m_Folder = folder;
        m_Display = StartVirtualDisplay(m_Xvfb, m_Folder, size);
        ASSERT_FALSE(m_Display.empty()) << ReadText(m_Folder / "xvfb.log");
        ASSERT_TRUE(StartOpenbox(m_WindowManager, m_Display, m_Folder, {})) << ReadText(m_Folder / "openbox.log");
    }
    void Stop()
    {
        m_WindowManager.Kill();
        m_Xvfb.Kill();
    }

    const std::string& Display() const { return m_Display; }
    // The variables a program needs to run on this display with only its map hook.
    Lines DisplayEnvironment() const
    {
        return {"DISPLAY=" + m_Display, "QT_QPA_PLATFORM=xcb", "ZORV_TEST_HOOKS=1",
                "ZORV_TEST_WIDGET_MAP=" + Map().string()};
    }
    fs::path Map() const { return m_Folder / "widgets.map"; }

    bool Xdo(const std::string& arguments) const
    {
        return std::system(("DISPLAY=" + m_Display + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool WindowManagerReady() const
    {
        return std::system(("DISPLAY=" + m_Display +
                            " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "
                            "'window id'")
                               .c_str()) == 0;
    }
    // A real click (press and release) at a point of the screen.
    void Click(int x, int y, int count = 1) const
    {
        ASSERT_TRUE(Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
                        std::to_string(count) + " --delay 80 1"));
    }
    // A click on a control of the map; in a box, once the box is ready for it (BoxReady), at
    // the place the map gives then.
    void Click(const MapEntry& e, int count = 1) const
    {
        MapEntry target = e;
        if (InABox(e)) {
            const std::optional<MapEntry> ready = BoxReady(e);
            ASSERT_TRUE(ready) << "the box " << e.window << " was not shown, placed and focused\n" << MapText();
            target = *ready;
        }
        Click(target.CentreX(), target.CentreY(), count);
    }
    // `control` as the map holds it once its box is on the screen where the map says, managed
    // and made the active window by the window manager, and given the keyboard focus by the
    // program. A click sooner (the box mapped but not yet placed, or the manager not yet done
    // with it) goes to the window beneath or to the box's old place.
    std::optional<MapEntry> BoxReady(const MapEntry& control,
                                     std::chrono::seconds limit = std::chrono::seconds(20)) const
    {
        std::optional<MapEntry> found;
        Until(
            [&] {
                const std::vector<MapEntry> map = ReadWidgetMap(Map());
                std::optional<MapEntry> window;
                std::optional<MapEntry> now;
                bool focused = false;
                for (const MapEntry& e : map) {
                    if (e.kind == "window" && e.window == control.window && e.cls == "QMessageBox")
                        window = e;
                    else if (e.kind == "focus" && e.window == control.window)
                        focused = true;
                    else if (e.kind == control.kind && e.window == control.window && e.cls == control.cls &&
                             e.name == control.name && e.text == control.text)
                        now = e;
                }
                if (!window || !now || !focused)
                    return false;
                const std::optional<WindowPlace> active = ActiveWindow();
                if (!active || active->x != window->x || active->y != window->y || active->w != window->w ||
                    active->h != window->h)
                    return false;
                found = now;
                return true;
            },
            limit);
        return found;
    }
    // Types into the field, replacing what it holds, once the click has given it the focus:
    // the window manager takes every click first and passes it on, and keys sent before it
    // has would go to the field that had the focus.
    void TypeInto(const MapEntry& field, const std::string& text) const
    {
        Click(field);
        ASSERT_TRUE(Await(
            [&](const MapEntry& e) {
                return e.kind == "focus" && e.window == field.window && e.cls == field.cls && e.name == field.name;
            },
            std::chrono::seconds(10)))
            << "no focus in " << field.name << "\n"
            << MapText();
        ASSERT_TRUE(Xdo("key --clearmodifiers ctrl+a BackSpace"));
        ASSERT_TRUE(Xdo("type --delay 30 '" + text + "'"));
    }
    void Shot(const fs::path& path) const
    {
        std::system(("import -display " + m_Display + " -window root " + path.string() + " >/dev/null 2>&1").c_str());
    }

    template <class Pred> static bool Until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        return e2e::Until(pred, limit, std::chrono::milliseconds(50));
    }
    // The first map entry that `match` takes, once the program's map holds one.
    std::optional<MapEntry> Await(const std::function<bool(const MapEntry&)>& match,
                                  std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        std::optional<MapEntry> found;
        Until(
            [&] {
                for (const MapEntry& e : ReadWidgetMap(Map()))
                    if (match(e)) {
                        found = e;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }
    std::optional<MapEntry> AwaitControl(const std::string& window, const std::string& name,
                                         std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        return Await([&](const MapEntry& e) { return e.kind == "control" && e.window == window && e.name == name; },
                     limit);
    }
    // The buttons of the open message box (a QMessageBox window), in their order on screen.
    std::vector<MapEntry> BoxButtons() const
    {
        std::string box;
        for (const MapEntry& e : ReadWidgetMap(Map()))
            if (e.kind == "window" && e.cls == "QMessageBox")
                box = e.window;
        std::vector<MapEntry> buttons;
        for (const MapEntry& e : ReadWidgetMap(Map()))
            if (e.kind == "control" && e.window == box && e.cls == "QPushButton")
                buttons.push_back(e);
        return buttons;
    }
    std::string MapText() const { return ReadText(Map()); }

private:
    struct WindowPlace {
        int x = 0, y = 0, w = 0, h = 0;
    };

    std::string Output(const std::string& command) const
    {
        std::string out;
        if (FILE* pipe = ::popen(("DISPLAY=" + m_Display + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                out += buffer;
            ::pclose(pipe);
        }
        return out;
    }

    bool InABox(const MapEntry& control) const
    {
        if (control.kind != "control")
            return false;
        for (const MapEntry& e : ReadWidgetMap(Map()))
            if (e.kind == "window" && e.window == control.window && e.cls == "QMessageBox")
                return true;
        return false;
    }

    // The window the window manager made active, where it is on the screen now and viewable.
    std::optional<WindowPlace> ActiveWindow() const
    {
        const std::string active = Output("xprop -root _NET_ACTIVE_WINDOW");
        const std::size_t hash = active.find("# 0x");
        if (hash == std::string::npos)
            return std::nullopt;
        const std::string id =
            active.substr(hash + 2, active.find_first_not_of("0123456789abcdefx", hash + 2) - hash - 2);
        if (id == "0x0")
            return std::nullopt;
        const std::string info = Output("xwininfo -id " + id);
        if (!Contains(info, "Map State: IsViewable"))
            return std::nullopt;
        const auto value = [&](const std::string& key) -> std::optional<int> {
            const std::size_t at = info.find(key);
            if (at == std::string::npos)
                return std::nullopt;
            return std::atoi(info.c_str() + at + key.size());
        };
        const auto x = value("Absolute upper-left X:");
        const auto y = value("Absolute upper-left Y:");
        const auto w = value("Width:");
        const auto h = value("Height:");
        if (!x || !y || !w || !h)
            return std::nullopt;
        return WindowPlace{*x, *y, *w, *h};
    }

    fs::path m_Folder;
    std::string m_Display;
    Process m_Xvfb;
    Process m_WindowManager;
};

} // namespace e2e

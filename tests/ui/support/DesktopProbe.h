#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QRect>
#include <QString>
#include <QStringList>

struct xcb_connection_t;

namespace harlune::ui::testsupport {

// Reads what a desktop shows, as another X client of its display (VirtualDesktop's): the
// windows a program has mapped, where they are, and the states the window manager keeps for
// them; and drives the pointer (xdotool) as a user would. For the tests that run the real program
// from outside. Every answer is read from the X server at the call.
class DesktopProbe {
public:
    struct Window {
        std::uint32_t id = 0;
        QRect frame;  // the window's own area on the screen, without the window manager's frame
        QString title;
    };

    explicit DesktopProbe(const QString& display);
    ~DesktopProbe();
    DesktopProbe(const DesktopProbe&) = delete;
    DesktopProbe& operator=(const DesktopProbe&) = delete;

    bool connected() const;

    // The windows of process `pid` that the window manager manages and that are mapped now, in
    // its order of clients.
    std::vector<Window> managedWindows(qint64 pid) const;
    // The mapped windows of `pid` that the window manager does not manage: a tray icon, which the
    // tray embeds, and menus and other popups.
    std::vector<Window> unmanagedWindows(qint64 pid) const;
    // The first of those at most `side` pixels square: the tray icon.
    std::optional<Window> embeddedIcon(qint64 pid, int side = 64) const;
    // The names of the atoms in the window's _NET_WM_STATE.
    QStringList windowStates(std::uint32_t window) const;
    // Asks the window manager to close the window, as its close button would.
    void closeWindow(std::uint32_t window) const;
    // The window that has the focus, as the window manager says (_NET_ACTIVE_WINDOW); 0: none.
    std::uint32_t activeWindow() const;

    // xdotool on this display with `arguments` (for example "mousemove 10 10 click 1"); true when
    // it ran and succeeded. False too when xdotool is not installed.
    bool xdotool(const QStringList& arguments) const;
    // A left click at `at`.
    bool click(QPoint at, int button = 1) const;
    // A left-button drag from `from` by `by`, at a user's pace, whose button stays down, the pointer
    // stirring at the end, until `followed` holds (the program has followed the drag) or 10 s have
    // passed: a busy program may read the drag's moves late, and takes none read after the release.
    bool drag(QPoint from, QPoint by, const std::function<bool()>& followed) const;

private:
    std::uint32_t atom(std::string_view name) const;
    std::optional<std::uint32_t> cardinal(std::uint32_t window, std::string_view property) const;
    QRect frameOf(std::uint32_t window) const;
    bool viewable(std::uint32_t window) const;
    std::vector<std::uint32_t> clients() const;

    QString display_;
    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
};

}  // namespace harlune::ui::testsupport

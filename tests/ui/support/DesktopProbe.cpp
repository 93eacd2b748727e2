/*
 * An X11 display is observed over an xcb connection, and pointer input is sent to it by running
 * xdotool. The queries wait for the server's reply and turn a missing one into an empty result.
 * Windows are matched to a process by their _NET_WM_PID property and split in two by the window
 * manager's client list: those on it are managed, the others are found by walking the window tree.
 * Coordinates are those of the root window throughout, so a frame read here can be used to aim a
 * click or a drag.
 */
#include "ui/support/DesktopProbe.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <xcb/xcb.h>

namespace harlune::ui::testsupport {

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb allocates replies with malloc and leaves freeing them to the caller. The deleter is a
// function pointer, so it has to be passed along with the reply; a null reply gives an empty
// pointer and nothing is freed.
template <typename Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

}  // namespace

DesktopProbe::DesktopProbe(const QString& display)
    : display_(display), connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
    // xcb_connect returns a connection object even on failure, so the error state is asked for
    // before the setup data is used. The root is that of the first screen.
    if (connected()) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

// A connection in an error state has to be released as well, so there is no check here.
DesktopProbe::~DesktopProbe() { xcb_disconnect(connection_); }

bool DesktopProbe::connected() const { return xcb_connection_has_error(connection_) == 0; }

std::uint32_t DesktopProbe::atom(std::string_view name) const {
    // The 0 lets the server create an atom it does not know yet, so a missing name is not an
    // error. The length is passed along, so the view needs no terminating zero.
    const auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::uint32_t> DesktopProbe::cardinal(std::uint32_t window, std::string_view property) const {
    // Asks for one 32-bit unit. A property that is absent or of another type comes back with no
    // value, so the length test covers both.
    const auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(property), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

QRect DesktopProbe::frameOf(std::uint32_t window) const {
    const auto geometry = own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // A window's own geometry is relative to its parent, which may be a window manager's frame.
    // Translating its corner gives the position on the root: at 4, 24 inside a frame at 100, 200
    // it is 104, 224. Width and height leave the decoration out.
    const auto origin = own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !origin) return {};
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

bool DesktopProbe::viewable(std::uint32_t window) const {
    const auto attributes = own(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; a mapped window in a hidden
    // parent does not count.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::vector<std::uint32_t> DesktopProbe::clients() const {
    const auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
        nullptr));
    if (!reply) return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and a window id takes four, so 12 bytes make three windows. The
    // request stops at 1024 ids.
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<DesktopProbe::Window> DesktopProbe::managedWindows(qint64 pid) const {
    std::vector<Window> found;
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    for (const std::uint32_t window : clients()) {
        // A window without the property yields nullopt, which differs from every pid, so it is
        // skipped too.
        if (cardinal(window, "_NET_WM_PID") != static_cast<std::uint32_t>(pid) || !viewable(window)) continue;
        const auto name = own(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_NAME"), utf8, 0, 256), nullptr));
        QString title;
        if (name) {
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                      xcb_get_property_value_length(name.get()));
        }
        found.push_back({window, frameOf(window), title});
    }
    return found;
}

std::vector<DesktopProbe::Window> DesktopProbe::unmanagedWindows(qint64 pid) const {
    const std::vector<std::uint32_t> managed = clients();
    std::vector<Window> found;
    // Visits the whole tree, parents before children, because an embedded icon can sit deep inside
    // another program's window. Managed windows are not reported, but their children are still
    // visited. A std::function is used so that the lambda can call itself.
    const std::function<void(std::uint32_t)> visit = [&](std::uint32_t parent) {
        const auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
        // A window can vanish between being listed and being queried; its branch is then left out.
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::uint32_t child = children[i];
            if (std::find(managed.begin(), managed.end(), child) == managed.end() &&
                cardinal(child, "_NET_WM_PID") == static_cast<std::uint32_t>(pid) && viewable(child)) {
                found.push_back({child, frameOf(child), {}});
            }
            visit(child);
        }
    };
    visit(root_);
    return found;
}

std::optional<DesktopProbe::Window> DesktopProbe::embeddedIcon(qint64 pid, int side) const {
    for (const Window& window : unmanagedWindows(pid)) {
        // The limit is inclusive and holds for both sides: with 32, a 32 by 32 window matches and
        // a 33 by 32 one does not.
        if (window.frame.width() <= side && window.frame.height() <= side) return window;
    }
    return std::nullopt;
}

QStringList DesktopProbe::windowStates(std::uint32_t window) const {
    const auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr));
    QStringList names;
    if (!reply) return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
        // States arrive as atoms, and each name takes a round trip of its own.
        const auto name = own(xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atoms[i]), nullptr));
        if (!name) continue;
        names << QString::fromLatin1(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    return names;
}

void DesktopProbe::closeWindow(std::uint32_t window) const {
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = atom("_NET_CLOSE_WINDOW");
    close.data.data32[1] = 2;  // a request from a pager or a similar tool
    // The message goes to the root with the substructure masks, which is where a window manager
    // listens for such requests. The window is named inside the event and not contacted directly.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&close));
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(connection_);
}

std::uint32_t DesktopProbe::activeWindow() const {
    const auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    // The result 0 stands for no active window as well as for an unreadable property.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool DesktopProbe::xdotool(const QStringList& arguments) const {
    const QString program = QStandardPaths::findExecutable("xdotool");
    if (program.isEmpty()) return false;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points xdotool at the probed display, which may differ from the one in the test's own
    // environment.
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A failed start, ten seconds without finishing, a crash and a non-zero exit code all give
    // false.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool DesktopProbe::click(QPoint at, int button) const {
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
}

// The window manager takes the drag over at the press: it gets a moment before the pointer moves.
// One that takes it over late follows only the moves after that: the pointer stirs until then.
bool DesktopProbe::drag(QPoint from, QPoint by, const std::function<bool()>& followed) const {
    // A drag from 100, 100 by 40, 20 passes 120, 110 and ends at 140, 120.
    const QPoint to = from + by;
    const auto at = [](QPoint point) { return QStringList{QString::number(point.x()), QString::number(point.y())}; };
    if (!xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1", "sleep", "0.15", "mousemove"} +
                 at(from + by / 2) + QStringList{"sleep", "0.05", "mousemove"} + at(to) + QStringList{"sleep", "0.15"})) {
        return false;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // Asks followed() first, so a drag that has already taken effect gets no extra moves. Each
    // round goes one pixel down and back, which produces motion yet leaves the pointer at the
    // target.
    while (!followed() && elapsed.elapsed() < 10000) {
        if (!xdotool(QStringList{"mousemove"} + at(to + QPoint(0, 1)) + QStringList{"mousemove"} + at(to) +
                     QStringList{"sleep", "0.05"})) {
            return false;
        }
    }
    // The button is also released when the time runs out. The result speaks for xdotool, not for
    // followed().
    return xdotool({"mouseup", "1"});
}

}  // namespace harlune::ui::testsupport

// harlune-screenshot TITLE OUTPUT.png [SECONDS]: waits until a top-level window named TITLE is
// shown on the X display and has finished drawing (two pictures in a row are alike), then saves a
// picture of it. Exits 1 when no such window appears within SECONDS (default 10), 2 on bad use.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

namespace {

// Position relative to the root window, and size, both in pixels.
struct Found {
    int x, y, width, height;
};

// Reads at most 256 four-byte units, so a name is cut at 1024 bytes. The value has no terminating
// zero, hence the explicit length. A failed request or a missing property gives an empty string.
std::string windowName(xcb_connection_t* connection, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    if (reply == nullptr) return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
}

// The first viewable child of the root (or of a child, under a window manager's frame) named `title`.
std::optional<Found> findWindow(xcb_connection_t* connection, xcb_window_t root, xcb_window_t parent,
                                const std::string& title, int depth) {
    // Null when the window has gone since its parent was listed; the search then goes on
    // elsewhere.
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (tree == nullptr) return std::nullopt;
    std::optional<Found> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // A window can also vanish before this request, which leaves `attributes` null and counts
        // as not viewable.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        if (windowName(connection, children[i]) == title) {
            auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
            // Geometry gives a position relative to the parent, which may be a frame, so the
            // window's own corner is translated to root coordinates.
            auto* origin = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, children[i], root, 0, 0), nullptr);
            // A window of one pixel in either direction is passed over and the search continues.
            if (geometry && origin && geometry->width > 1 && geometry->height > 1) {
                found = Found{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
            }
            std::free(geometry);
            std::free(origin);
        } else if (depth > 0) {
            found = findWindow(connection, root, children[i], title, depth - 1);
        }
    }
    // `children` points into this reply, so it is freed only after the loop.
    std::free(tree);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: harlune-screenshot TITLE OUTPUT.png [SECONDS]\n");
        return 2;
    }
    const std::string title = argv[1];
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 10;
    // Must precede the application object, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "harlune-screenshot: cannot reach the X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // Zero seconds, also what `atoi` makes of plain text, expires at once and the loop never runs.
    const QDeadlineTimer deadline(seconds * 1000);
    QImage previous;
    while (!deadline.hasExpired()) {
        // Depth 1 covers the root's children and their children, no deeper.
        if (const auto window = findWindow(connection, root, root, title, 1)) {
            // Window 0 means the whole screen, so anything lying over the window is in the picture
            // too.
            const QImage picture = QGuiApplication::primaryScreen()
                                       ->grabWindow(0, window->x, window->y, window->width, window->height)
                                       .toImage();
            // Needs at least two grabs, some 250 ms apart: with pictures A, B, B the third is
            // saved.
            if (!previous.isNull() && picture == previous) {
                xcb_disconnect(connection);
                return picture.save(output) ? 0 : 1;
            }
            previous = picture;
        }
        QThread::msleep(250);
    }
    // Also reached when the window was found but its picture kept changing until the deadline.
    xcb_disconnect(connection);
    std::fprintf(stderr, "harlune-screenshot: no window \"%s\" was shown\n", title.c_str());
    return 1;
}

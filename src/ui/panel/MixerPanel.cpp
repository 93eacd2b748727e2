#include "ui/panel/MixerPanel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE when `onlyIfExists` and no client named it yet.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name, bool onlyIfExists) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, onlyIfExists, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window system blends translucent windows over what lies behind: a Wayland compositor
// always does (and offscreen nothing lies behind), an X server only while a compositing manager
// owns the screen's _NET_WM_CM_S0 selection. Asked at every show, since the desktop can start or
// stop its compositor.
bool windowsAreComposited() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return true;
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S0", true);
    if (selection == XCB_ATOM_NONE) return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Asks the window manager to keep `window` on every workspace, so that a panel left open (pinned)
// stays with the user. Set before the window is mapped, where the window manager reads it; a
// manager that removes it when the window is withdrawn gets it again at the next show.
void showOnAllWorkspaces(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window) return;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP", false);
    if (desktop == XCB_ATOM_NONE) return;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), desktop,
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
}

// Asks the window manager to leave `window` out of its taskbar and its pager (the panel is the
// status item's, not a window of its own there). Set before the window is mapped, as with the
// workspace; Qt adds its own states to these when it maps the window.
void skipTaskbarAndPager(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window) return;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE", false);
    const xcb_atom_t skipped[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR", false),
                                  atom(connection, "_NET_WM_STATE_SKIP_PAGER", false)};
    if (state == XCB_ATOM_NONE || skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), state,
                        XCB_ATOM_ATOM, 32, 2, skipped);
}

// Whether the window manager moves and resizes windows for their clients (_NET_WM_MOVERESIZE in
// the root window's _NET_SUPPORTED).
bool windowManagerMovesWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t moveResize) {
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED", true);
    if (supported == XCB_ATOM_NONE || moveResize == XCB_ATOM_NONE) return false;
    constexpr std::uint32_t enough = 4096;  // atoms; a window manager names a few hundred
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, enough),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, moveResize) != atoms + count;
}

// The direction of _NET_WM_MOVERESIZE for a press on `edges`; none: a move.
std::uint32_t moveResizeDirection(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    if (edges & Qt::TopEdge) return left ? 0 : right ? 2 : 1;
    if (edges & Qt::BottomEdge) return left ? 6 : right ? 4 : 5;
    if (right) return 3;
    if (left) return 7;
    return 8;
}

// Sends _NET_WM_MOVERESIZE about `window` to the root window, where the window manager reads it:
// `at` in the server's root coordinates, `direction` as the convention numbers them.
void sendMoveResize(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t moveResize,
                    QPoint at, std::uint32_t direction) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = moveResize;
    message.data.data32[0] = static_cast<std::uint32_t>(at.x());
    message.data.data32[1] = static_cast<std::uint32_t>(at.y());
    message.data.data32[2] = direction;
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = 1;  // from a normal application
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Asks the window manager to move or resize `window` by the left button as from a press at
// `pressedAt` in the window. Qt's own request starts from where the pointer is at the call; the
// convention wants the press's place, and with a move begun only after the pointer went some way the
// two differ: the window would trail the pointer by that way. False when the window manager does
// not take such requests.
bool startX11MoveResize(xcb_connection_t* connection, QWindow* window, Qt::Edges edges, QPointF pressedAt) {
    const xcb_window_t root = rootWindow(connection);
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE", true);
    if (!windowManagerMovesWindows(connection, root, moveResize)) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr),
        &std::free);
    if (!origin) return false;
    // The X server counts in device pixels.
    const QPoint pressed = (pressedAt * window->devicePixelRatio()).toPoint();
    // The press's grab would keep the pointer from the window manager.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    sendMoveResize(connection, root, id, moveResize, QPoint(origin->dst_x, origin->dst_y) + pressed,
                   moveResizeDirection(edges));
    return true;
}

// Takes back a move or resize asked for: a window manager that starts one after the button is
// already up never sees its release, and would carry the window with the pointer until the next
// click.
void cancelX11MoveResize(xcb_connection_t* connection, QWindow* window) {
    constexpr std::uint32_t cancel = 11;  // _NET_WM_MOVERESIZE_CANCEL
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE", true);
    if (moveResize == XCB_ATOM_NONE) return;
    sendMoveResize(connection, rootWindow(connection), static_cast<xcb_window_t>(window->winId()), moveResize, {},
                   cancel);
}

Qt::CursorShape resizeCursor(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal) return Qt::SizeHorCursor;
    if (vertical) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

MixerPanel::MixerPanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), content_(content) {
    setWindowTitle("Harlune");
    // The view draws its own rounded card; around it the desktop shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(PlatformColors::darkPalette());
    setMinimumSize(minimumPanelSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void MixerPanel::setLeastSize(QSize least) {
    setMinimumSize(least);
    content_->setMinimumSize(least);
}

Qt::Edges MixerPanel::resizeEdges(QPoint local) const {
    const bool left = local.x() < resizeBorder;
    const bool right = local.x() >= width() - resizeBorder;
    const bool top = local.y() < resizeBorder;
    const bool bottom = local.y() >= height() - resizeBorder;
    const bool besideVertical = left || right;
    const bool besideHorizontal = top || bottom;
    Qt::Edges edges;
    if (left || (besideHorizontal && local.x() < cornerReach)) edges |= Qt::LeftEdge;
    if (right || (besideHorizontal && local.x() >= width() - cornerReach)) edges |= Qt::RightEdge;
    if (top || (besideVertical && local.y() < cornerReach)) edges |= Qt::TopEdge;
    if (bottom || (besideVertical && local.y() >= height() - cornerReach)) edges |= Qt::BottomEdge;
    return edges;
}

bool MixerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton) break;
            // A press before the last one's release came here: that release went elsewhere (or to
            // the window manager, which moved the panel), so this press starts afresh.
            press_.reset();
            drag_.reset();
            moveResizeRequested_ = false;
            const Qt::Edges edges = resizeEdges(press->position().toPoint());
            if (!edges) break;  // to the widgets; the background's press comes back in mousePressEvent
            press_ = Press{edges, press->globalPosition().toPoint()};
            return true;
        }
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (!(move->buttons() & Qt::LeftButton)) {  // the release went elsewhere
                press_.reset();
                drag_.reset();
            }
            if (drag_) {
                followDrag(move->globalPosition());
                return true;
            }
            if (press_) {
                const QPoint way = move->globalPosition().toPoint() - press_->pressedAt;
                if (way.manhattanLength() >= QApplication::startDragDistance()) beginDrag(move->globalPosition());
                return true;
            }
            if (move->buttons() == Qt::NoButton) updateCursor(move->position().toPoint());
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                clickedAt_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                // The window manager takes the release of a move it runs; one that reaches the panel
                // came before the window manager took the pointer.
                if (std::exchange(moveResizeRequested_, false)) cancelMoveResize();
                // A press that never went far enough was a click, and leaves the panel where it is.
                press_.reset();
                drag_.reset();
            }
            break;  // on to the widgets, which end their press as usual
        case QEvent::KeyPress:
            clickedAt_.reset();
            break;
        case QEvent::Leave:
            if (!drag_) unsetCursor();
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void MixerPanel::updateCursor(QPoint local) {
    const Qt::Edges edges = resizeEdges(local);
    if (edges) {
        setCursor(resizeCursor(edges));
    } else {
        unsetCursor();
    }
}

void MixerPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle()) window->installEventFilter(this);  // again at a later show: still one filter
    showOnAllWorkspaces(windowHandle());
    skipTaskbarAndPager(windowHandle());
    const bool shaped = !windowsAreComposited();
    if (shaped == shaped_) return;
    shaped_ = shaped;
    if (shaped_) {
        updateShape();
    } else {
        clearMask();
    }
}

void MixerPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (shaped_) updateShape();
}

// The pixels the view covers at least half: its card and footer, without the margin around them.
void MixerPanel::updateShape() {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Not clipped to the shape it replaces.
    render(&picture, {}, {}, QWidget::DrawChildren | QWidget::IgnoreMask);
    setMask(QBitmap::fromImage(picture.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void MixerPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (onCancel) onCancel();
}

void MixerPanel::closeEvent(QCloseEvent* event) {
    event->accept();
    if (onClose) onClose();
}

// Presses that no control took arrive here: the panel's background.
void MixerPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press_ = Press{{}, event->globalPosition().toPoint()};
    event->accept();
}

// The window manager moves and resizes where it can, so the desktop's snapping and limits apply.
void MixerPanel::beginDrag(QPointF globalPosition) {
    const Press press = *std::exchange(press_, std::nullopt);
    if (handOverDrag(press)) return;
    drag_ = Drag{press, geometry()};
    followDrag(globalPosition);
}

bool MixerPanel::handOverDrag(const Press& press) {
    QWindow* window = windowHandle();
    if (!window) return false;
    if (xcb_connection_t* connection = x11Connection()) {
        moveResizeRequested_ = startX11MoveResize(connection, window, press.edges, mapFromGlobal(QPointF(press.pressedAt)));
        return moveResizeRequested_;
    }
    return press.edges ? window->startSystemResize(press.edges) : window->startSystemMove();
}

void MixerPanel::cancelMoveResize() {
    xcb_connection_t* connection = x11Connection();
    if (connection && windowHandle()) cancelX11MoveResize(connection, windowHandle());
}

void MixerPanel::followDrag(QPointF globalPosition) {
    const QPoint moved = globalPosition.toPoint() - drag_->press.pressedAt;
    const Qt::Edges edges = drag_->press.edges;
    QRect frame = drag_->startFrame;
    if (!edges) {
        frame.moveTopLeft(frame.topLeft() + moved);
    } else {
        const QSize least = minimumSize();
        if (edges & Qt::LeftEdge) frame.setLeft(std::min(frame.left() + moved.x(), frame.right() + 1 - least.width()));
        if (edges & Qt::RightEdge) frame.setRight(std::max(frame.right() + moved.x(), frame.left() - 1 + least.width()));
        if (edges & Qt::TopEdge) frame.setTop(std::min(frame.top() + moved.y(), frame.bottom() + 1 - least.height()));
        if (edges & Qt::BottomEdge) frame.setBottom(std::max(frame.bottom() + moved.y(), frame.top() - 1 + least.height()));
    }
    setGeometry(frame);
}

}  // namespace harlune::ui

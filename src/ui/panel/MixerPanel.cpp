#include "ui/panel/MixerPanel.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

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
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle("Harlune");
    // The view draws its own rounded card; around it the desktop shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(PlatformColors::darkPalette());
    setMinimumSize(minimumPanelSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

Qt::Edges MixerPanel::resizeEdges(QPoint local) const {
    Qt::Edges edges;
    if (local.x() < resizeBorder) edges |= Qt::LeftEdge;
    if (local.x() >= width() - resizeBorder) edges |= Qt::RightEdge;
    if (local.y() < resizeBorder) edges |= Qt::TopEdge;
    if (local.y() >= height() - resizeBorder) edges |= Qt::BottomEdge;
    return edges;
}

bool MixerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && !drag_) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons() == Qt::NoButton) {
                const Qt::Edges edges = resizeEdges(move->position().toPoint());
                if (edges) {
                    setCursor(resizeCursor(edges));
                } else {
                    unsetCursor();
                }
            }
        } else if (event->type() == QEvent::Leave) {
            unsetCursor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MixerPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle()) window->installEventFilter(this);  // again at a later show: still one filter
    showOnAllWorkspaces(windowHandle());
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
    const Qt::Edges edges = resizeEdges(event->position().toPoint());
    QWindow* window = windowHandle();
    // The window manager moves and resizes where it can, so the desktop's snapping and limits apply.
    const bool handedOver = window && (edges ? window->startSystemResize(edges) : window->startSystemMove());
    if (!handedOver) drag_ = Drag{edges, event->globalPosition().toPoint(), geometry()};
    event->accept();
}

void MixerPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - drag_->pressedAt;
    QRect frame = drag_->startFrame;
    if (!drag_->edges) {
        frame.moveTopLeft(frame.topLeft() + moved);
    } else {
        const QSize least = minimumSize();
        if (drag_->edges & Qt::LeftEdge) frame.setLeft(std::min(frame.left() + moved.x(), frame.right() + 1 - least.width()));
        if (drag_->edges & Qt::RightEdge) frame.setRight(std::max(frame.right() + moved.x(), frame.left() - 1 + least.width()));
        if (drag_->edges & Qt::TopEdge) frame.setTop(std::min(frame.top() + moved.y(), frame.bottom() + 1 - least.height()));
        if (drag_->edges & Qt::BottomEdge) frame.setBottom(std::max(frame.bottom() + moved.y(), frame.top() - 1 + least.height()));
    }
    setGeometry(frame);
    event->accept();
}

void MixerPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    drag_.reset();
    event->accept();
}

}  // namespace harlune::ui

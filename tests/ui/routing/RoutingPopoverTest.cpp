#include <gtest/gtest.h>

#include <optional>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/UiTestSupport.h"
#include "ui/routing/RoutingPopover.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune::ui;
namespace t = harlune::ui::testsupport;

namespace {

class RoutingPopoverTest : public ::testing::Test {
protected:
    RoutingPopoverTest() {
        window.setGeometry(100, 100, 400, 300);
        anchor = new QPushButton("3 outputs", &window);
        anchor->setGeometry(250, 20, 90, 26);
        window.show();
        content = new QWidget();
        content->setFixedWidth(200);
        auto* column = new QVBoxLayout(content);
        column->addWidget(new QLabel("Shared outputs"));
        popover = new RoutingPopover(content, anchor);
        popover->open();
    }

    ~RoutingPopoverTest() override { delete popover; }

    static void deleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QWidget window;
    QPushButton* anchor;
    QWidget* content;
    QPointer<RoutingPopover> popover;
};

// An editor whose size is that of its one child: resizing the child makes the editor ask for a
// new layout, as a real editor does when what it shows changes.
QWidget* editorOfSize(QSize size, QWidget** body) {
    auto* editor = new QWidget();
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    *body = new QWidget();
    (*body)->setFixedSize(size);
    column->addWidget(*body);
    return editor;
}

}  // namespace

TEST_F(RoutingPopoverTest, OpensUnderItsAnchorAsWideAsItsEditor) {
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->isWindow());
    const QRect anchorFrame(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_EQ(popover->geometry().top(), anchorFrame.bottom() + 1 + RoutingPopover::gap);
    EXPECT_EQ(popover->geometry().center().x(), anchorFrame.center().x());
    EXPECT_EQ(popover->width(), 202);  // the editor and a border of 1 on each side
}

TEST_F(RoutingPopoverTest, FollowsItsEditorWhenItGrows) {
    const int before = popover->height();
    content->layout()->addWidget(new QLabel("Built-in"));
    content->layout()->addWidget(new QLabel("Studio Display"));
    ASSERT_TRUE(t::runEventsUntil([&] { return popover->height() > before; }));
    EXPECT_EQ(popover->height(), content->sizeHint().height() + 2);
    EXPECT_EQ(popover->geometry().top(), anchor->mapToGlobal(QPoint(0, anchor->height())).y() + RoutingPopover::gap);
}

TEST_F(RoutingPopoverTest, EscapeClosesItAndDeletesTheEditor) {
    QPointer<QWidget> editor = content;
    t::key(content, Qt::Key_Escape);  // not handled by the editor: it reaches the popover
    EXPECT_FALSE(popover->isVisible());
    deleteClosed();
    EXPECT_FALSE(popover);
    EXPECT_FALSE(editor);
}

TEST_F(RoutingPopoverTest, AClickOutsideClosesItAndAClickInsideDoesNot) {
    t::press(popover, QPointF(10, 10));
    EXPECT_TRUE(popover->isVisible());
    t::press(popover, QPointF(-20, popover->height() + 30));
    EXPECT_FALSE(popover->isVisible());
}

// Near each edge of the three screens of the fixture, the popover stays 8 inside the screen's
// available area: it slides along the edge it would cross, opens above an anchor near the bottom,
// and when it fits on neither side takes the side with more room, as tall as that room, beside
// its anchor still.
TEST(RoutingPopoverPlacement, KeepsItsMarginNearEveryScreenEdge) {
    enum class Side { below, above };
    struct Case {
        const char* name;
        QPoint anchorAt;  // global
        QSize editor;
        Side side;
        std::optional<int> left, top;  // where the frame must be, when not simply beside the anchor
    };
    const QSize anchorSize(90, 26);
    const std::vector<Case> cases{
        {"left edge of the left screen", {-1275, 100}, {300, 200}, Side::below, -1280 + 8, {}},
        {"right edge of the small screen", {705, 100}, {300, 200}, Side::below, 800 - 8 - 302, {}},
        {"left edge of the small screen", {5, 300}, {300, 200}, Side::below, 8, {}},
        {"bottom edge of the wide screen", {1500, 1045}, {300, 200}, Side::above, {}, {}},
        {"bottom edge of the small screen, near its right", {700, 560}, {300, 200}, Side::above, 800 - 8 - 302, {}},
        {"top edge of the left screen", {-600, -190}, {300, 200}, Side::below, {}, {}},
        {"neither side has room: more room above", {300, 300}, {300, 400}, Side::above, {}, 8},
        {"neither side has room: more room below", {300, 250}, {300, 400}, Side::below, {}, {}},
        {"right edge of the wide screen", {800 + 1920 - 95, 400}, {300, 200}, Side::below, 800 + 1920 - 8 - 302, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(QRect(test.anchorAt, anchorSize));
        auto* anchor = new QPushButton("Outputs", &window);
        anchor->setGeometry(0, 0, anchorSize.width(), anchorSize.height());
        window.show();
        QWidget* body = nullptr;
        QPointer<RoutingPopover> popover = new RoutingPopover(editorOfSize(test.editor, &body), anchor);
        popover->open();
        const QRect frame = popover->geometry();
        const QRect anchorFrame(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QScreen* screen = QGuiApplication::screenAt(anchorFrame.center());
        ASSERT_NE(screen, nullptr);
        const QRect room = screen->availableGeometry().adjusted(8, 8, -8, -8);
        EXPECT_TRUE(room.contains(frame)) << ::testing::PrintToString(frame) << " in " << ::testing::PrintToString(room);
        if (test.left) EXPECT_EQ(frame.left(), *test.left);
        else EXPECT_EQ(frame.center().x(), anchorFrame.center().x());
        if (test.top) {
            EXPECT_EQ(frame.top(), *test.top);
        }
        if (test.side == Side::below) EXPECT_EQ(frame.top(), anchorFrame.bottom() + 1 + RoutingPopover::gap);
        else EXPECT_EQ(frame.bottom(), anchorFrame.top() - 1 - RoutingPopover::gap);
        delete popover;
    }
}

// An editor that changes size while open keeps the popover on the side it opened on, its edge next
// to the anchor: below, the top stays and the bottom moves; above, the bottom stays.
TEST(RoutingPopoverPlacement, ChangesSizeAwayFromItsAnchor) {
    struct Case {
        const char* name;
        QPoint anchorAt;
        bool above;
    };
    const std::vector<Case> cases{{"below", {300, 100}, false}, {"above", {300, 500}, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(QRect(test.anchorAt, QSize(90, 26)));
        window.show();
        QWidget* body = nullptr;
        QPointer<RoutingPopover> popover = new RoutingPopover(editorOfSize({300, 150}, &body), &window);
        popover->open();
        const QRect opened = popover->geometry();
        for (int height : {300, 60, 150}) {
            body->setFixedSize(300, height);
            ASSERT_TRUE(t::runEventsUntil([&] { return popover->height() == height + 2; })) << height;
            const QRect now = popover->geometry();
            if (test.above) EXPECT_EQ(now.bottom(), opened.bottom()) << height;
            else EXPECT_EQ(now.top(), opened.top()) << height;
        }
        delete popover;
    }
}

// An editor that grows past the room on its side never pushes the popover over its anchor: it
// goes over to the other side when it fits there, else stays, as tall as the room, and the editor
// scrolls inside it. Shrinking again keeps the side it is on.
TEST(RoutingPopoverPlacement, AGrownEditorNeverCoversItsAnchor) {
    struct Step {
        int height;    // of the editor
        bool above;    // where the popover then stands
        bool scrolls;  // the editor is taller than the popover
    };
    // The anchor's bottom at 425 on the 800x600 screen: 162 below it, 388 above (with the margins).
    const std::vector<Step> steps{{100, false, false}, {300, true, false}, {100, true, false},
                                  {500, true, true},   {300, true, false}};
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(QRect(QPoint(300, 400), QSize(90, 26)));
    window.show();
    QWidget* body = nullptr;
    QWidget* editor = editorOfSize({300, steps.front().height}, &body);
    QPointer<RoutingPopover> popover = new RoutingPopover(editor, &window);
    popover->open();
    const QRect anchor(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry().adjusted(8, 8, -8, -8);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.height);
        body->setFixedSize(300, step.height);
        ASSERT_TRUE(t::runEventsUntil([&] { return editor->height() == step.height; }));
        QCoreApplication::processEvents();
        const QRect frame = popover->geometry();
        EXPECT_FALSE(frame.intersects(anchor)) << ::testing::PrintToString(frame);
        EXPECT_TRUE(room.contains(frame)) << ::testing::PrintToString(frame);
        if (step.above) EXPECT_EQ(frame.bottom(), anchor.top() - 1 - RoutingPopover::gap);
        else EXPECT_EQ(frame.top(), anchor.bottom() + 1 + RoutingPopover::gap);
        EXPECT_EQ(frame.height() < step.height + 2, step.scrolls);
    }
    delete popover;
}

// Whatever the editor asks for, an empty one included, and wherever its button is, up to the edges
// of the fixture's screens and past them (a panel dragged partly off the screen), the popover lies
// inside the margin of the screen its button is on and never over its button.
TEST(RoutingPopoverPlacement, StaysOnTheScreenAndOffItsButtonAtEveryEdge) {
    struct Case {
        const char* name;
        QPoint anchorAt;  // global, of a 90x26 button
    };
    const std::vector<Case> cases{
        {"top edge, in the margin", {300, -2}},
        {"top edge, half above", {300, -13}},
        {"top edge, above the margin's end", {300, -30}},
        {"bottom edge, in the margin", {300, 570}},
        {"bottom edge, half below", {300, 587}},
        {"bottom edge, all but its top row below", {300, 599}},
        {"left edge, half beyond", {-45, 300}},
        {"right edge, half beyond", {755, 300}},
        {"bottom right corner", {790, 590}},
        {"top left corner of the left screen", {-1290, -210}},
        {"bottom edge of the wide screen", {1500, 1070}},
    };
    const QSize anchorSize(90, 26);
    for (const int editorHeight : {0, 200}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(::testing::Message() << test.name << ", editor " << editorHeight << " high");
            QWidget window(nullptr, Qt::FramelessWindowHint);
            window.setGeometry(QRect(test.anchorAt, anchorSize));
            window.show();
            QWidget* body = nullptr;
            QPointer<RoutingPopover> popover = new RoutingPopover(editorOfSize({300, editorHeight}, &body), &window);
            popover->open();
            const QRect frame = popover->geometry();
            const QRect anchor(window.mapToGlobal(QPoint(0, 0)), window.size());
            const QScreen* screen = QGuiApplication::screenAt(anchor.center());
            if (!screen) screen = window.screen();
            const QRect room = screen->availableGeometry().adjusted(8, 8, -8, -8);
            EXPECT_TRUE(room.contains(frame)) << ::testing::PrintToString(frame) << " in " << ::testing::PrintToString(room);
            EXPECT_FALSE(frame.intersects(anchor)) << ::testing::PrintToString(frame);
            if (editorHeight == 0) {
                EXPECT_EQ(frame.height(), 2);  // its border
            }
            delete popover;
        }
    }
}

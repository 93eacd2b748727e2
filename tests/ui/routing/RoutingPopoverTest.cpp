#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/UiTestSupport.h"
#include "ui/routing/RoutingPopover.h"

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

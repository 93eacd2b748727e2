#include <gtest/gtest.h>

#include <QLabel>
#include <QWindow>
#include <QPushButton>

#include "ui/UiTestSupport.h"
#include "ui/panel/MixerPanel.h"
#include "ui/support/GeometryPrinters.h"

using namespace harlune::ui;
using namespace harlune::ui::testsupport;

namespace {

// A panel around plain content: a label (background, as far as the pointer goes) beside a button.
class MixerPanelTest : public ::testing::Test {
protected:
    MixerPanelTest() {
        auto* content = new QWidget();
        title = new QLabel("Harlune", content);
        title->setGeometry(40, 40, 100, 20);
        button = new QPushButton("Pin", content);
        button->setGeometry(200, 40, 60, 20);
        edgeButton = new QPushButton("Edge", content);
        edgeButton->setGeometry(4, 400, 100, 20);  // reaches into the left edge's border
        panel = std::make_unique<MixerPanel>(content);
        panel->setGeometry(1000, 100, 480, 720);
        panel->show();
    }

    // A drag with the left button from `from` (in `widget`) by `by`, delivered as the desktop would:
    // to the panel's window, which gives it to the widget under the pointer, and from there to its
    // parents while none takes it.
    void dragOn(QWidget* widget, QPoint from, QPoint by) {
        QWindow* window = panel->windowHandle();
        const QPoint start = widget->mapTo(panel.get(), from);
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(start), QPointF(panel->mapToGlobal(start)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &down);
        // The panel may move under the pointer: the move is given by the global position.
        const QPoint global = panel->mapToGlobal(start) + by;
        QMouseEvent move(QEvent::MouseMove, panel->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, panel->mapFromGlobal(QPointF(global)), QPointF(global),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &up);
    }

    std::unique_ptr<MixerPanel> panel;
    QLabel* title;
    QPushButton* button;
    QPushButton* edgeButton;
};

TEST_F(MixerPanelTest, DraggingTheBackgroundMovesThePanelAndAControlKeepsItsPress) {
    dragOn(title, {10, 10}, {-300, 50});
    EXPECT_EQ(panel->geometry(), QRect(700, 150, 480, 720));

    dragOn(button, {10, 10}, {-300, 50});
    EXPECT_EQ(panel->geometry(), QRect(700, 150, 480, 720));
}

TEST_F(MixerPanelTest, DraggingAnEdgeResizesDownToTheMinimumSize) {
    struct Case {
        const char* what;
        QPoint from;
        QPoint by;
        QRect expected;
    };
    const Case cases[] = {
        {"bottom-right corner, larger", {478, 718}, {40, 60}, {1000, 100, 520, 780}},
        {"bottom-right corner, far too small", {478, 718}, {-400, -600}, {1000, 100, 440, 480}},
        {"left edge, narrower: the right edge stays", {2, 300}, {30, 0}, {1030, 100, 450, 720}},
        {"left edge, far too narrow", {2, 300}, {300, 0}, {1040, 100, 440, 720}},
        {"left edge, on the card's own border", {15, 300}, {-20, 0}, {980, 100, 500, 720}},
        {"top edge, taller", {240, 3}, {0, -50}, {1000, 50, 480, 770}},
        {"bottom edge, on the card's own border", {240, 705}, {0, 30}, {1000, 100, 480, 750}},
        {"top-left corner, taken along the top edge past the rounding", {36, 12}, {-10, -20}, {990, 80, 490, 740}},
        {"top-right corner, taken along the right edge", {470, 36}, {10, -20}, {1000, 80, 490, 740}},
        {"left edge over a control", {10, 410}, {-20, 0}, {980, 100, 500, 720}},
    };
    int edgeClicks = 0;
    QObject::connect(edgeButton, &QPushButton::clicked, [&] { ++edgeClicks; });
    for (const Case& test : cases) {
        panel->setGeometry(1000, 100, 480, 720);
        dragOn(panel.get(), test.from, test.by);
        EXPECT_EQ(panel->geometry(), test.expected) << test.what;
    }
    EXPECT_EQ(edgeClicks, 0) << "a press in the border resizes and does not reach the control";
}

TEST_F(MixerPanelTest, TheEdgesShowTheResizeCursor) {
    struct Case {
        QPoint at;
        Qt::CursorShape expected;
    };
    const Case cases[] = {
        {{2, 300}, Qt::SizeHorCursor},    {{15, 300}, Qt::SizeHorCursor},   {{16, 300}, Qt::ArrowCursor},
        {{477, 300}, Qt::SizeHorCursor},  {{464, 300}, Qt::SizeHorCursor},  {{463, 300}, Qt::ArrowCursor},
        {{240, 2}, Qt::SizeVerCursor},    {{240, 15}, Qt::SizeVerCursor},   {{240, 717}, Qt::SizeVerCursor},
        {{240, 704}, Qt::SizeVerCursor},  {{3, 3}, Qt::SizeFDiagCursor},    {{39, 12}, Qt::SizeFDiagCursor},
        {{40, 12}, Qt::SizeVerCursor},    {{12, 39}, Qt::SizeFDiagCursor},  {{477, 717}, Qt::SizeFDiagCursor},
        {{450, 710}, Qt::SizeFDiagCursor}, {{477, 3}, Qt::SizeBDiagCursor}, {{468, 30}, Qt::SizeBDiagCursor},
        {{3, 717}, Qt::SizeBDiagCursor},  {{30, 710}, Qt::SizeBDiagCursor}, {{240, 300}, Qt::ArrowCursor},
    };
    for (const Case& test : cases) {
        QMouseEvent move(QEvent::MouseMove, QPointF(test.at), panel->mapToGlobal(QPointF(test.at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(panel->windowHandle(), &move);
        EXPECT_EQ(panel->cursor().shape(), test.expected) << test.at.x() << ", " << test.at.y();
    }
}

TEST_F(MixerPanelTest, EscapeCallsOnCancelAndOtherKeysDoNot) {
    int cancels = 0;
    panel->onCancel = [&] { ++cancels; };
    key(panel.get(), Qt::Key_Return);
    EXPECT_EQ(cancels, 0);
    key(title, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1) << "Escape reaches the panel from the widget that has the focus";
}

}  // namespace

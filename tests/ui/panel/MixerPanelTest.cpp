#include <gtest/gtest.h>

#include <QApplication>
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
        const QPoint start = panel->mapToGlobal(widget->mapTo(panel.get(), from));
        pointer(QEvent::MouseButtonPress, start, Qt::LeftButton);
        pointer(QEvent::MouseMove, start + by, Qt::LeftButton);
        pointer(QEvent::MouseButtonRelease, start + by, Qt::NoButton);
    }

    // A left-button event at `global` with `held` the buttons held after it. The panel may move
    // under the pointer: the event's place in the panel is taken at the call.
    void pointer(QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, panel->mapFromGlobal(QPointF(global)), QPointF(global), button, held, Qt::NoModifier);
        QGuiApplication::sendEvent(panel->windowHandle(), &event);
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

// A press moves or resizes the panel only once the pointer went the drag distance with the button
// held. A tap (a touchpad's, or a click without a pause) is a click: the pointer moving after it
// leaves the panel where it is.
TEST_F(MixerPanelTest, APressMovesOrResizesThePanelOnlyOnceThePointerWentTheDragDistance) {
    const int distance = QApplication::startDragDistance();
    const QRect start(1000, 100, 480, 720);
    const QPoint background(50, 50);  // on the label
    const QPoint leftEdge(2, 300);
    enum class Release { atOnce, afterTheWay, lost };
    struct Case {
        const char* what;
        QPoint from;
        QPoint way;
        Release release;
        QRect expected;
    };
    const Case cases[] = {
        {"a tap on the background, then the pointer moving", background, {-300, 50}, Release::atOnce, start},
        {"a tap on an edge, then the pointer moving", leftEdge, {-300, 0}, Release::atOnce, start},
        {"a press that went less than the drag distance", background, {distance - 1, 0}, Release::afterTheWay, start},
        {"a press whose release went elsewhere, then the pointer moving", background, {-300, 50}, Release::lost, start},
        {"a press that went the drag distance", background, {0, distance}, Release::afterTheWay,
         start.translated(0, distance)},
        {"an edge pressed and pulled the drag distance", leftEdge, {-distance, 0}, Release::afterTheWay,
         start.adjusted(-distance, 0, 0, 0)},
    };
    for (const Case& test : cases) {
        panel->setGeometry(start);
        const QPoint from = panel->mapToGlobal(test.from);
        pointer(QEvent::MouseButtonPress, from, Qt::LeftButton);
        if (test.release == Release::atOnce) pointer(QEvent::MouseButtonRelease, from, Qt::NoButton);
        pointer(QEvent::MouseMove, from + test.way, test.release == Release::afterTheWay ? Qt::LeftButton : Qt::NoButton);
        if (test.release == Release::afterTheWay) pointer(QEvent::MouseButtonRelease, from + test.way, Qt::NoButton);
        EXPECT_EQ(panel->geometry(), test.expected) << test.what;
    }
}

// A release that went elsewhere (to another window, or lost to a grab) leaves a press or a drag
// behind. The next press starts afresh, and a move without the button ends the drag rather than
// carrying the panel along.
TEST_F(MixerPanelTest, APressOrDragWhoseReleaseWentElsewhereEndsAtTheNextPressOrMove) {
    const QRect start(1000, 100, 480, 720);
    struct Case {
        const char* what;
        bool dragFirst;  // the first press moved the panel before its release went elsewhere
        QRect expected;
    };
    const Case cases[] = {
        {"a pending press, then a press elsewhere on the background and a drag from there", false,
         start.translated(0, 40)},
        {"a drag, then the pointer moving without the button and a drag from elsewhere", true,
         start.translated(0, 80)},
    };
    for (const Case& test : cases) {
        panel->setGeometry(start);
        const QPoint first = panel->mapToGlobal(QPoint(50, 50));
        pointer(QEvent::MouseButtonPress, first, Qt::LeftButton);
        if (test.dragFirst) {
            pointer(QEvent::MouseMove, first + QPoint(0, 40), Qt::LeftButton);
            pointer(QEvent::MouseMove, first + QPoint(200, 40), Qt::NoButton);
        }
        const QPoint second = panel->mapToGlobal(QPoint(300, 300));
        pointer(QEvent::MouseButtonPress, second, Qt::LeftButton);
        pointer(QEvent::MouseMove, second + QPoint(0, 40), Qt::LeftButton);
        pointer(QEvent::MouseButtonRelease, second + QPoint(0, 40), Qt::NoButton);
        EXPECT_EQ(panel->geometry(), test.expected) << test.what;
    }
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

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
        panel = std::make_unique<MixerPanel>(content);
        panel->setGeometry(1000, 100, 480, 720);
        panel->show();
    }

    // A drag with the left button from `from` (in `widget`) by `by`, delivered as the desktop would:
    // to the widget under the pointer, and from there to its parents while none takes it.
    void dragOn(QWidget* widget, QPoint from, QPoint by) {
        press(widget, from);
        // The panel may move under the pointer: the move is given by the global position.
        const QPoint global = widget->mapToGlobal(from) + by;
        QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, widget->mapFromGlobal(QPointF(global)), QPointF(global),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }

    std::unique_ptr<MixerPanel> panel;
    QLabel* title;
    QPushButton* button;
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
        {"top edge, taller", {240, 3}, {0, -50}, {1000, 50, 480, 770}},
    };
    for (const Case& test : cases) {
        panel->setGeometry(1000, 100, 480, 720);
        dragOn(panel.get(), test.from, test.by);
        EXPECT_EQ(panel->geometry(), test.expected) << test.what;
    }
}

TEST_F(MixerPanelTest, TheEdgesShowTheResizeCursor) {
    struct Case {
        QPoint at;
        Qt::CursorShape expected;
    };
    const Case cases[] = {
        {{2, 300}, Qt::SizeHorCursor},      {{477, 300}, Qt::SizeHorCursor},   {{240, 2}, Qt::SizeVerCursor},
        {{240, 717}, Qt::SizeVerCursor},    {{3, 3}, Qt::SizeFDiagCursor},     {{477, 717}, Qt::SizeFDiagCursor},
        {{477, 3}, Qt::SizeBDiagCursor},    {{3, 717}, Qt::SizeBDiagCursor},   {{240, 300}, Qt::ArrowCursor},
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

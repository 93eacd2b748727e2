/*
 * Shows real message boxes through MessageBoxAlertPresenter::run and answers them while it waits.
 * The answer helpers queue a timer and call run; the timer copies what the box shows into a Seen,
 * then clicks or sends keys, and run's result says whether the alert was accepted. The box is
 * found as the active modal widget, so a QApplication must exist and no other modal widget may be
 * in front.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include "app/MessageBoxAlertPresenter.h"

using namespace harlune::app;

namespace {

struct Seen {
    QString title;
    QString text;
    QStringList buttons;
    bool modal = false;
    int width = 0;
    bool textSelectable = false;
};

// What a label shows of its markup.
std::string shown(const QString& markup) {
    // Escaped markup comes back as the characters a user reads: &lt;b&gt; gives <b>. toPlainText
    // also turns no-break spaces into ordinary ones, so runs of spaces kept that way compare equal
    // to the alert's own text.
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText().replace(QChar::LineSeparator, u'\n').toStdString();
}

// Runs the alert and, once it is up, reads it and lets `act` answer it.
bool answer(const Alert& alert, Seen& seen, const std::function<void(QMessageBox& box)>& act) {
    // Queued before run(), which returns only with the answer: the timer fires during that wait,
    // while the locals captured by reference are still alive.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen.modal = box->windowModality() == Qt::ApplicationModal;
        seen.width = box->width();
        seen.title = box->text();
        seen.text = box->informativeText();
        // This is the object name Qt itself gives the label of the informative text. If no such
        // label is found, textSelectable keeps the value it had.
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            seen.textSelectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        }
        // Appends to what is there: a Seen reused for a second alert lists the buttons of both, so
        // their number means something only after the first.
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        act(*box);
    });
    return MessageBoxAlertPresenter().run(alert);
}

// ... by clicking the button titled `choose`.
bool answer(const Alert& alert, const QString& choose, Seen& seen) {
    return answer(alert, seen, [&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == choose) button->click();
        }
    });
}

// ... by pressing `keys` where the keyboard's focus is, as a user would.
bool answerByKeys(const Alert& alert, const std::vector<Qt::Key>& keys) {
    Seen seen;
    return answer(alert, seen, [&keys](QMessageBox& box) {
        for (const Qt::Key key : keys) {
            // Looked up anew for each key, because a key can move the focus. With Tab and then
            // Space in the destructive alert, Tab leaves the button that had the focus, and Space
            // must go to the one that has it now.
            QWidget* focus = box.focusWidget() != nullptr ? box.focusWidget() : &box;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
            // A button acts on Space at the release, so a press alone would choose nothing.
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(focus, &release);
        }
    });
}

TEST(MessageBoxAlertPresenterTest, OnlyTheFirstButtonAcceptsAndTextsAreShownLiterally) {
    const Alert alert{.title = "Couldn't <install>",
                      .text = "The system reported: <b>denied</b> & gone\n  cp:   line 2",
                      .buttons = {{"Install"}, {"Cancel"}}};
    Seen seen;
    EXPECT_TRUE(answer(alert, "Install", seen));
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(shown(seen.title), "Couldn't <install>");
    EXPECT_EQ(shown(seen.text), "The system reported: <b>denied</b> & gone\n  cp:   line 2") << "spaces and breaks kept";
    EXPECT_TRUE(seen.textSelectable) << "a path or a message can be copied";
    EXPECT_EQ(seen.buttons.size(), 2);

    EXPECT_FALSE(answer(alert, "Cancel", seen));
    const Alert destructive{.title = "Reset?", .text = "", .buttons = {{"Reset", true}, {"Cancel"}}};
    EXPECT_TRUE(answer(destructive, "Reset", seen));
}

// Return takes the default button, which is never a destructive one; Escape always declines.
TEST(MessageBoxAlertPresenterTest, ReturnNeverRunsADestructiveButton) {
    const Alert destructive{.title = "Reset all mixer settings?",
                            .text = "Reset app volumes, mute, pins and outputs? This can’t be undone.",
                            .buttons = {{"Reset", true}, {"Cancel"}}};
    const Alert plain{.title = "Install?", .text = "", .buttons = {{"Install"}, {"Cancel"}}};
    struct Case {
        const char* what;
        const Alert& alert;
        std::vector<Qt::Key> keys;
        bool accepted;
    };
    // Return and Enter are separate key codes, the main key and the keypad's, so both are tried.
    // The Tab case shows that the destructive button can still be reached by keyboard, only not by
    // a single Return.
    const Case cases[] = {
        {"Return in a destructive alert cancels", destructive, {Qt::Key_Return}, false},
        {"Enter in a destructive alert cancels", destructive, {Qt::Key_Enter}, false},
        {"Escape in a destructive alert cancels", destructive, {Qt::Key_Escape}, false},
        {"Tab, then Space, chooses the destructive button", destructive, {Qt::Key_Tab, Qt::Key_Space}, true},
        {"Return in another alert accepts", plain, {Qt::Key_Return}, true},
        {"Escape in another alert cancels", plain, {Qt::Key_Escape}, false},
    };
    for (const Case& test : cases) EXPECT_EQ(answerByKeys(test.alert, test.keys), test.accepted) << test.what;
}

// A box is otherwise only as wide as its bold title: a short title over a long text made a narrow
// column of short lines.
TEST(MessageBoxAlertPresenterTest, ALongTextUnderAShortTitleGetsAReadableWidth) {
    const Alert alert{.title = "Reset?",
                      .text = "Reset app volumes, mute, pins and outputs? This can’t be undone. Audio pauses briefly.",
                      .buttons = {{"OK"}}};
    Seen seen;
    answer(alert, "OK", seen);
    // The width was read while the box was still up, before OK was clicked.
    EXPECT_GE(seen.width, 300);
}

}  // namespace

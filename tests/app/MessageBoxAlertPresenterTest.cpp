#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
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
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText().replace(QChar::LineSeparator, u'\n').toStdString();
}

// Runs the alert and, once it is up, reads it and clicks the button titled `choose`.
bool answer(const Alert& alert, const QString& choose, Seen& seen) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen.modal = box->windowModality() == Qt::ApplicationModal;
        seen.width = box->width();
        seen.title = box->text();
        seen.text = box->informativeText();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            seen.textSelectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        }
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == choose) button->click();
        }
    });
    return MessageBoxAlertPresenter().run(alert);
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

// A box is otherwise only as wide as its bold title: a short title over a long text made a narrow
// column of short lines.
TEST(MessageBoxAlertPresenterTest, ALongTextUnderAShortTitleGetsAReadableWidth) {
    const Alert alert{.title = "Reset?",
                      .text = "Reset app volumes, mute, pins and outputs? This can’t be undone. Audio pauses briefly.",
                      .buttons = {{"OK"}}};
    Seen seen;
    answer(alert, "OK", seen);
    EXPECT_GE(seen.width, 300);
}

}  // namespace

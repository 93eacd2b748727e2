#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRPanelStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/TextStyle.h"

using namespace harlune::ui;

// Whatever style the desktop gives the application, every widget of the panel draws with the
// panel's own: those there when the theme is set, those added later, and those of a card built
// elsewhere that joins it.
TEST(HRPanelStyle, ThePanelKeepsItsStyleWhateverStyleTheDesktopChose) {
    QApplication::setStyle(QStyleFactory::create("Windows"));
    {
        QWidget panel;
        auto* early = new QLineEdit(&panel);
        HRAppearanceKey::set(&panel, HRAppearance::midnight);
        auto* late = new QLineEdit(&panel);
        auto* card = new QWidget();
        auto* inCard = new QCheckBox(card);
        card->setParent(&panel);
        auto* inCardLater = new QCheckBox(card);
        HRAppearanceKey::set(&panel, HRAppearance::classic);  // a second theme pins nothing twice

        EXPECT_EQ(HRPanelStyle::style()->name(), "fusion");
        for (QWidget* widget : {&panel, static_cast<QWidget*>(early), static_cast<QWidget*>(late), card,
                                static_cast<QWidget*>(inCard), static_cast<QWidget*>(inCardLater)}) {
            EXPECT_EQ(widget->style(), HRPanelStyle::style()) << widget->metaObject()->className();
        }
        std::unique_ptr<QStyle> own(QStyleFactory::create("Windows"));
        auto* chooser = new QLineEdit();
        chooser->setStyle(own.get());
        chooser->setParent(&panel);
        EXPECT_EQ(chooser->style(), own.get()) << "a widget's own choice stands";
        delete chooser;

        QLineEdit outside;
        EXPECT_EQ(outside.style(), QApplication::style()) << "widgets outside the panel keep the desktop's";
        EXPECT_EQ(QApplication::style()->name(), "windows");
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

// A tooltip of a widget in the panel takes the panel's palette and text style; one of a widget
// elsewhere (the tray's, an alert's) keeps the desktop's. So does a menu built elsewhere until the
// panel dresses it for opening.
TEST(HRPanelStyle, WhatThePanelOpensTakesItsDarkLookAndNothingElseDoes) {
    const QPalette dark = PlatformColors::darkPalette();
    const auto tipOf = [](QWidget* widget) -> QWidget* {
        QToolTip::showText(widget->mapToGlobal(QPoint(2, 2)), "Settings", widget);
        QWidget* tip = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->inherits("QTipLabel") && window->isVisible()) tip = window;
        }
        return tip;
    };
    struct Case {
        const char* name;
        bool inPanel;
    };
    for (const Case& test : {Case{"in the panel", true}, Case{"elsewhere", false}}) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* button = new QPushButton("Settings", &window);
        if (test.inPanel) HRAppearanceKey::set(&window, HRAppearance::classic);
        window.show();
        QWidget* tip = tipOf(button);
        ASSERT_NE(tip, nullptr);
        const QColor base = tip->palette().color(QPalette::ToolTipBase);
        EXPECT_EQ(base == dark.color(QPalette::ToolTipBase), test.inPanel);
        EXPECT_EQ(base == QToolTip::palette().color(QPalette::ToolTipBase), !test.inPanel);
        EXPECT_EQ(tip->font() == TextStyle::callout(), test.inPanel);
        QToolTip::hideText();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QMenu menu;
    QMenu* submenu = menu.addMenu("Theme");
    EXPECT_NE(menu.palette().color(QPalette::Window), dark.color(QPalette::Window));
    HRPanelStyle::dress(&menu);
    for (QMenu* shown : {&menu, submenu}) {
        EXPECT_EQ(shown->palette().color(QPalette::Window), dark.color(QPalette::Window));
        EXPECT_EQ(shown->font(), TextStyle::body());
        EXPECT_EQ(shown->style(), HRPanelStyle::style());
    }
}

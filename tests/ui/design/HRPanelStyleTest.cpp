#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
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

        EXPECT_EQ(qobject_cast<QProxyStyle*>(HRPanelStyle::style())->baseStyle()->name(), "fusion");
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
    HRPanelStyle::dress(&menu, HRAppearance::standard);
    for (QMenu* shown : {&menu, submenu}) {
        EXPECT_EQ(shown->palette().color(QPalette::Window), dark.color(QPalette::Window));
        EXPECT_EQ(shown->font(), TextStyle::body());
        EXPECT_EQ(shown->style(), HRPanelStyle::style());
    }
}

namespace {

// Relative luminance of an opaque sRGB colour, and the contrast ratio of two (1 to 21).
double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The check box at the start of `row` in `picture`: the columns from the row's left that differ
// from the menu's background up to the first that does not again, and the lines they differ on.
QRect checkBoxIn(const QImage& picture, const QRect& row, QRgb background) {
    const auto differs = [&](int x, int y) {
        const QRgb pixel = picture.pixel(x, y);
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
                   std::abs(qBlue(pixel) - qBlue(background)) > 12;
    };
    QRect box;
    for (int x = row.left(); x <= row.right(); ++x) {
        bool any = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (!differs(x, y)) continue;
            any = true;
            box |= QRect(x, y, 1, 1);
        }
        if (!any && !box.isNull()) break;
    }
    return box;
}

}  // namespace

// The outline of a check box in the panel's menu stands out from the menu at least 3:1 (non-text
// contrast) on all four sides, ticked or not, in every theme and at either pixel ratio, measured
// on the menu as drawn: Fusion's own box, a shade darker than the dark menu, all but vanished.
TEST(HRPanelStyle, TheMenusCheckBoxesStandOutFromTheMenuInEveryTheme) {
    for (const HRAppearance theme : allAppearances) {
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(std::string(toString(theme)) + " at ratio " + std::to_string(ratio));
            QMenu menu;
            QAction* unticked = menu.addAction("Launch at Login");
            unticked->setCheckable(true);
            QAction* ticked = menu.addAction("Send Anonymous Diagnostics");
            ticked->setCheckable(true);
            ticked->setChecked(true);
            HRPanelStyle::dress(&menu, theme);
            menu.ensurePolished();
            menu.adjustSize();
            QImage picture(menu.size() * ratio, QImage::Format_RGB32);
            picture.setDevicePixelRatio(ratio);
            menu.render(&picture);
            for (QAction* action : {unticked, ticked}) {
                SCOPED_TRACE(action->text().toStdString());
                const QRect logical = menu.actionGeometry(action);
                // The row within the menu's border, a point wide, which Fusion draws over the rows' edges.
                const QRect row = QRect(logical.topLeft() * ratio, logical.size() * ratio) &
                                  picture.rect().adjusted(ratio, ratio, -ratio, -ratio);
                const QRgb background = picture.pixel(row.right() - 4, row.center().y());
                const QRect box = checkBoxIn(picture, row, background);
                ASSERT_GE(box.width(), 12 * ratio) << "a box is drawn";
                ASSERT_GE(box.height(), 12 * ratio);
                // The strongest pixel of each side's band, at the side's middle, 2 points deep.
                const auto strongest = [&](QPoint from, QPoint step) {
                    double best = 1;
                    for (int i = 0; i < 2 * ratio; ++i) best = std::max(best, contrast(picture.pixel(from + i * step), background));
                    return best;
                };
                const QPoint middle = box.center();
                EXPECT_GE(strongest({box.left(), middle.y()}, {1, 0}), 3.0) << "left";
                EXPECT_GE(strongest({box.right(), middle.y()}, {-1, 0}), 3.0) << "right";
                EXPECT_GE(strongest({middle.x(), box.top()}, {0, 1}), 3.0) << "top";
                EXPECT_GE(strongest({middle.x(), box.bottom()}, {0, -1}), 3.0) << "bottom";
            }
        }
    }
}

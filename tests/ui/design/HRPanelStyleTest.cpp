#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>

#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRPanelStyle.h"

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

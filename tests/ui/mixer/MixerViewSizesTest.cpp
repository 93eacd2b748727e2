#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>

#include "gallery/Gallery.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/TextButton.h"
#include "ui/design/MiddleElidedLabel.h"
#include "ui/design/OverflowScrollArea.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MasterVolumeCard.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/MixerView.h"
#include "ui/mixer/OutputDeviceRow.h"
#include "ui/mixer/OutputDevicesView.h"

using namespace harlune::ui;

namespace {

// The height a layout owes `widget` for it to show all it holds at its width.
int neededHeight(const QWidget* widget) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
}

std::string describe(const QWidget* widget) {
    return typeid(*widget).name() + std::string(" at ") +
           std::to_string(widget->y()) + " height " + std::to_string(widget->height()) + ", needs " +
           std::to_string(neededHeight(widget)) + ", at least " + std::to_string(widget->minimumSizeHint().height());
}

// A column of the view, top to bottom: every piece shown in it but `givingWay` has at least the
// height it asks for, none overlaps the next, `givingWay` never has less than its own minimum, and
// the pieces fill the column to its bottom.
void expectColumnFits(const QWidget* column, const QWidget* givingWay) {
    const QLayout* layout = column->layout();
    ASSERT_NE(layout, nullptr);
    const QRect inside = column->rect().marginsRemoved(layout->contentsMargins());
    int bottom = inside.top();
    for (int i = 0; i < layout->count(); ++i) {
        const QWidget* piece = layout->itemAt(i)->widget();
        if (!piece || !piece->isVisibleTo(column)) continue;
        SCOPED_TRACE(describe(piece));
        EXPECT_GE(piece->y(), bottom) << "overlaps the piece above";
        bottom = piece->geometry().bottom() + 1;
        if (piece == givingWay) {
            EXPECT_GE(piece->height(), piece->minimumSizeHint().height());
        } else {
            EXPECT_GE(piece->height(), neededHeight(piece));
        }
    }
    EXPECT_EQ(bottom, inside.bottom() + 1) << "the pieces do not fill " << describe(column);
}

// What of the section the user must be able to see whole: a card of the list, the whole empty
// state, or the no-matches line with its button.
std::vector<QWidget*> sectionEssentials(const MixerMainContent& main) {
    const auto visibleChildren = [](const QWidget* page) {
        std::vector<QWidget*> shown;
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(page)) shown.push_back(child);
        }
        return shown;
    };
    if (main.section() == MixerSection::outputs) {
        const OutputDevicesView* devices = main.devicesView();
        if (devices->showsEmptyState()) return visibleChildren(devices->emptyState());
        return {devices->rows().front()};
    }
    const AppListView* list = main.appList();
    switch (list->page()) {
        case AppListView::Page::list: return {list->cards().front()};
        case AppListView::Page::empty: return visibleChildren(list->emptyState());
        case AppListView::Page::noMatches: return {list->noMatchesText(), list->clearSearchButton()};
    }
    return {};
}

}  // namespace

// In every state of the gallery, at the size the panel opens with and at the least it can be made:
// the header, the banners, the master and shared outputs cards and the section bar keep the room
// they ask for, nothing overlaps, and the section takes what is left, down to the room it keeps.
TEST(MixerViewSizes, TheSectionGivesWayAndEveryCardAndBannerKeepsItsSize) {
    for (const QSize size : {QSize(440, 480), QSize(480, 720)}) {
        for (const HRAppearance theme : allAppearances) {
            for (const QString& state : harlune::gallery::mixerViewStates()) {
                SCOPED_TRACE(state.toStdString() + " in " + std::string(toString(theme)) + " at " +
                             std::to_string(size.width()) + "x" + std::to_string(size.height()));
                const std::unique_ptr<QWidget> sheet = harlune::gallery::mixerViewSheet(state, theme, size);
                ASSERT_NE(sheet, nullptr);
                sheet->show();
                QApplication::processEvents();
                auto* view = sheet->findChild<MixerView*>();
                ASSERT_EQ(view->size(), size);

                // The view: its card over its footer.
                QWidget* card = view->mainContent()->parentWidget()->parentWidget();
                expectColumnFits(view, card);
                // The card: its header and error banner over the state's page.
                QWidget* page = view->mainContent()->parentWidget();
                expectColumnFits(card, page);
                if (view->page() == MixerView::Page::main) {
                    MixerMainContent* main = view->mainContent();
                    QWidget* column = main->sectionContent()->parentWidget();
                    expectColumnFits(column, main->sectionContent());
                } else {
                    QWidget* shown = static_cast<QStackedWidget*>(page)->currentWidget();
                    EXPECT_GE(shown->height(), shown->minimumSizeHint().height());
                }
            }
        }
    }
}

// A query of 200 characters, with spaces or without, at the least width: the view keeps to the
// panel's width and the line keeps its beginning, both quotes and the ends of the query.
TEST(MixerViewSizes, ALongQueryIsCutInItsMiddleAndNeverWidensTheView) {
    const QString withSpaces = QString("an application that is not playing ").repeated(6).left(200);
    const QString withoutSpaces = QString("Xylophone").repeated(23).left(199) + "Z";
    for (const QString& query : {withSpaces, withoutSpaces}) {
        ASSERT_EQ(query.size(), 200);
        const std::unique_ptr<QWidget> sheet = harlune::gallery::mixerViewSheet("ready", HRAppearance::standard, {440, 480});
        sheet->show();
        auto* view = sheet->findChild<MixerView*>();
        view->mainContent()->setSearchText(query);
        QApplication::processEvents();

        ASSERT_EQ(view->mainContent()->appList()->page(), AppListView::Page::noMatches);
        EXPECT_LE(view->minimumSizeHint().width(), 440);
        EXPECT_EQ(view->width(), 440);
        const MiddleElidedLabel* line = view->mainContent()->appList()->noMatchesText();
        const QRect onView(line->mapTo(view, QPoint(0, 0)), line->size());
        EXPECT_TRUE(view->rect().contains(onView)) << onView.x() << "," << onView.width();
        const QString shown = line->shownText();
        EXPECT_TRUE(shown.startsWith("No matches for \"" + query.left(3))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(query.right(3) + "\"")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(QFontMetricsF(line->font()).horizontalAdvance(shown), line->width());
        EXPECT_EQ(line->text(), "No matches for \"" + query + "\"") << "assistive technology reads it whole";
    }
}

// At the least size, in every state of the gallery: the section keeps the room of what it must
// show whole (a card of the list, the empty state, the no-matches line with its button), and where
// the banners and cards above leave less, the main content scrolls down to it. The wheel over the
// master card scrolls the main content then, as it does anywhere over it, and that one scroll
// serves the whole column: no list inside it scrolls on its own.
TEST(MixerViewSizes, TheSectionIsSeenWholeAtTheLeastSizeByScrollingTheMainContent) {
    for (const HRAppearance theme : allAppearances) {
        for (const QString& state : harlune::gallery::mixerViewStates()) {
            SCOPED_TRACE(state.toStdString() + " in " + std::string(toString(theme)));
            const std::unique_ptr<QWidget> sheet = harlune::gallery::mixerViewSheet(state, theme, {440, 480});
            sheet->show();
            // A list that unfolds is laid out anew level by level, each on a later turn of the loop.
            for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
            auto* view = sheet->findChild<MixerView*>();
            if (view->page() != MixerView::Page::main) continue;
            MixerMainContent* main = view->mainContent();
            auto* scrolling = main->findChild<OverflowScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(scrolling, nullptr);
            QScrollBar* scroll = scrolling->verticalScrollBar();

            if (scroll->maximum() > 0) {
                QWidget* masterCard = main->masterCard();
                QWidget* underPointer = masterCard->childAt(masterCard->rect().center());
                testsupport::wheelPassedUp(underPointer ? underPointer : masterCard, -120);
                EXPECT_GT(scroll->value(), 0) << "the wheel over the master card scrolls the content";
                for (const auto* inner : scrolling->widget()->findChildren<OverflowScrollArea*>()) {
                    if (!inner->isVisibleTo(scrolling)) continue;
                    EXPECT_EQ(inner->verticalScrollBar()->maximum(), 0) << "a list unfolds in the scrolled column";
                }
            }
            const std::vector<QWidget*> essentials = sectionEssentials(*main);
            ASSERT_FALSE(essentials.empty());
            // Scrolled as far as it goes towards the section's first piece.
            scroll->setValue(essentials.front()->mapTo(scrolling->widget(), QPoint(0, 0)).y());
            QApplication::processEvents();
            const QRect seen = scrolling->viewport()->rect();
            for (const QWidget* piece : essentials) {
                const QRect onViewport(piece->mapTo(scrolling->viewport(), QPoint(0, 0)), piece->size());
                EXPECT_TRUE(seen.contains(onViewport))
                    << typeid(*piece).name() << " at " << onViewport.y() << " height " << onViewport.height()
                    << " in a viewport of height " << seen.height() << ", scrolled " << scroll->value();
            }
        }
    }
}

// With the error banner over the driver's, both leave the card's hairline edge to the card (the
// page keeps a point inside it) and reach it, so that the two line up at either side. Read from
// pixels: beside both banners the edge looks alike, and each banner's fill comes up to it.
TEST(MixerViewSizes, TheErrorBannerLinesUpWithThePagesBannerInsideTheCardsEdge) {
    const std::unique_ptr<QWidget> sheet = harlune::gallery::mixerViewSheet("crowded", HRAppearance::standard, {440, 480});
    sheet->show();
    QApplication::processEvents();
    auto* view = sheet->findChild<MixerView*>();
    QWidget* card = view->mainContent()->parentWidget()->parentWidget();
    const QImage picture = card->grab().toImage();
    const auto alike = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    const int right = card->width() - 1;
    std::vector<int> rows;
    for (const QWidget* banner : {static_cast<QWidget*>(view->transientErrorBanner()), static_cast<QWidget*>(view->mainContent()->banner())}) {
        ASSERT_TRUE(banner->isVisibleTo(card));
        const int row = banner->mapTo(card, QPoint(0, banner->height() / 2)).y();
        rows.push_back(row);
        const QRgb fill = picture.pixel(4, row);  // the banner's padding, before its symbol
        EXPECT_EQ(picture.pixel(1, row), fill) << "row " << row;
        EXPECT_EQ(picture.pixel(right - 1, row), fill) << "row " << row;
    }
    EXPECT_TRUE(alike(picture.pixel(0, rows[0]), picture.pixel(0, rows[1])))
        << std::hex << picture.pixel(0, rows[0]) << " beside the error banner, " << picture.pixel(0, rows[1]) << " beside the driver's";
    EXPECT_TRUE(alike(picture.pixel(right, rows[0]), picture.pixel(right, rows[1])))
        << std::hex << picture.pixel(right, rows[0]) << " beside the error banner, " << picture.pixel(right, rows[1]) << " beside the driver's";
}

namespace {

// Where the letters of a picture stand: the pixels of at least a faint alpha.
QRect inkOf(const QImage& picture) {
    QRect ink;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) >= 32) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

QImage transparentPicture(QSize size, int ratio) {
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

}  // namespace

// The footer's titles stand where its padding puts them: "Preferences" 22 points in from the
// capsule's left end, "Quit" 22 from its right, both 16 below its top, in a capsule 16 + a line + 16
// tall. Measured from pixels at either ratio: each button's letters as it paints them, against
// the title drawn at that place; the buttons' room for their focus ring comes out of the padding.
TEST(MixerViewSizes, TheFooterTitlesStandWhereItsPaddingPutsThem) {
    const std::unique_ptr<QWidget> sheet = harlune::gallery::mixerViewSheet("ready", HRAppearance::standard, {480, 720});
    sheet->show();
    QApplication::processEvents();
    auto* view = sheet->findChild<MixerView*>();
    QWidget* footer = view->preferencesButton()->parentWidget();
    const QFontMetricsF metrics(view->preferencesButton()->font());
    EXPECT_NEAR(footer->height(), 16 + metrics.height() + 16, 1.0);
    for (const int ratio : {1, 2}) {
        for (TextButton* button : {view->preferencesButton(), view->quitButton()}) {
            const QString title = button->text();
            SCOPED_TRACE(title.toStdString() + " at ratio " + std::to_string(ratio));
            QImage painted = transparentPicture(button->size(), ratio);
            button->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect shown = inkOf(painted).translated(button->pos() * ratio);

            QImage placed = transparentPicture(footer->size(), ratio);
            QPainter painter(&placed);
            painter.setFont(button->font());
            painter.setPen(Qt::white);
            const double left = button == view->quitButton() ? footer->width() - 22 - metrics.horizontalAdvance(title) : 22;
            painter.drawText(QPointF(left, 16 + metrics.ascent()), title);
            painter.end();
            const QRect expected = inkOf(placed);

            ASSERT_FALSE(shown.isNull());
            EXPECT_NEAR(shown.left(), expected.left(), ratio);
            EXPECT_NEAR(shown.right(), expected.right(), ratio);
            EXPECT_NEAR(shown.top(), expected.top(), ratio);
            EXPECT_NEAR(shown.bottom(), expected.bottom(), ratio);
        }
    }
}

#include "ui/mixer/AppListView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "pipeline/AppAudioState.h"
#include "ui/controls/TextButton.h"
#include "ui/design/CurrentPageStack.h"
#include "ui/design/HRFont.h"
#include "ui/design/MiddleElidedLabel.h"
#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolBadge.h"
#include "ui/design/SymbolView.h"
#include "ui/design/ViewTransition.h"

namespace harlune::ui {

namespace {

const HRMotion& listChange() {
    static const HRMotion motion = HRMotion::easeOut(std::chrono::milliseconds(220));
    return motion;
}

constexpr int emptyPadding = 30;
constexpr int noMatchesPadding = 28;

// A card comes in growing from this size, anchored at its top, and leaves shrinking back to it.
constexpr double cardTransitionScale = 0.92;

QLabel* centredText(const QString& text, const QFont& font) {
    QLabel* label = styledLabel(text, font, PlatformColors::secondaryLabel(), false);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Padding above or below a page's content that gives way when the page is short of room, before
// the page has to scroll.
QSpacerItem* verticalPadding(int padding) {
    return new QSpacerItem(0, padding, QSizePolicy::Minimum, QSizePolicy::Preferred);
}

// A page that centres its content in the space it gets; endCentredPage() closes it.
QVBoxLayout* centredPage(QWidget* page, int padding, int spacing) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(padding, 0, padding, 0);
    column->setSpacing(spacing);
    column->addSpacerItem(verticalPadding(padding));
    column->addStretch(1);
    return column;
}

void endCentredPage(QVBoxLayout* column, int padding) {
    column->addStretch(1);
    column->addSpacerItem(verticalPadding(padding));
}

}  // namespace

AppListView::AppListView(MakeCard makeCard, std::function<void()> onClearSearch, QWidget* parent)
    : QWidget(parent),
      makeCard_(std::move(makeCard)),
      pages_(new CurrentPageStack()),
      list_(new QWidget()),
      empty_(new QWidget()),
      noMatches_(new QWidget()),
      cards_(new QVBoxLayout(list_), 0),
      noMatchesText_(new MiddleElidedLabel(HRFont::caption(), PlatformColors::secondaryLabel())),
      clearSearch_(new TextButton("Clear search", HRFont::caption())) {
    auto* cardColumn = static_cast<QVBoxLayout*>(list_->layout());
    cardColumn->setContentsMargins(12, 10, 12, 10);
    cardColumn->setSpacing(8);
    cardColumn->addStretch(1);
    auto* scroll = new OverflowScrollArea(list_, OverflowScrollArea::Keeps::tallestPiece);
    scroll->setFocusPolicy(Qt::ClickFocus);  // keys scroll it after a click; Tab goes to the cards' controls

    QVBoxLayout* emptyColumn = centredPage(empty_, emptyPadding, 12);
    emptyColumn->addWidget(new SymbolBadge({64, PlatformColors::withOpacity(Qt::white, 0.05), "waveform.slash", 26,
                                            PlatformColors::tertiaryLabel()}),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(centredText("No active audio", HRFont::title()), 0, Qt::AlignHCenter);
    emptyColumn->addLayout(centredLine(
        styledLabel("Play audio to see apps here. Pin an app to keep it listed.", HRFont::caption(),
                    PlatformColors::secondaryLabel(), true),
        280));
    endCentredPage(emptyColumn, emptyPadding);

    QVBoxLayout* noMatchColumn = centredPage(noMatches_, noMatchesPadding, 10);
    noMatchColumn->addWidget(new SymbolView("magnifyingglass", 22, PlatformColors::tertiaryLabel()), 0, Qt::AlignHCenter);
    noMatchColumn->addWidget(noMatchesText_, 0, Qt::AlignHCenter);
    noMatchColumn->addWidget(clearSearch_, 0, Qt::AlignHCenter);
    endCentredPage(noMatchColumn, noMatchesPadding);
    clearSearch_->setTone(TextButton::Tone::tint);
    QObject::connect(clearSearch_, &QAbstractButton::clicked, this, [action = std::move(onClearSearch)] { action(); });

    // In the order of Page. The list gives way to the cards above it down to one whole card, and
    // scrolls; the empty and no-matches pages are always seen whole, their padding giving way first.
    pages_->addWidget(scroll);
    pages_->addWidget(new OverflowScrollArea(empty_, OverflowScrollArea::Keeps::whole));
    pages_->addWidget(new OverflowScrollArea(noMatches_, OverflowScrollArea::Keeps::whole));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(pages_);
}

AppListView::Rows AppListView::filteredApps(const Rows& apps, const QString& searchText) {
    if (searchText.isEmpty()) return apps;
    const QString query = searchText.toLower();
    Rows found;
    for (const auto& row : apps) {
        const QString name = QString::fromStdString(row->baseName + row->displaySuffix());
        if (name.toLower().contains(query)) found.push_back(row);
    }
    return found;
}

void AppListView::showRows(const Rows& rows, const QString& searchText) {
    std::vector<std::uint32_t> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(row->id);
    // Cards whose rows went play out where they stood while the list closes up.
    if (isVisible()) {
        for (const std::uint32_t id : shownIDs_) {
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
            transitionOut(cards_.find(id), listChange(), cardTransitionScale);
        }
    }
    std::vector<QWidget*> added;
    shown_ = cards_.sync(ids, [&](const std::uint32_t& id) {
        const auto row = std::find_if(rows.begin(), rows.end(), [id](const auto& r) { return r->id == id; });
        QWidget* card = makeCard_(*row);
        added.push_back(card);
        return card;
    });

    if (!rows.empty()) {
        pages_->setCurrentIndex(static_cast<int>(Page::list));
    } else if (searchText.isEmpty()) {
        pages_->setCurrentIndex(static_cast<int>(Page::empty));
    } else {
        // A long query is cut in its middle, never the panel widened.
        noMatchesText_->setText("No matches for \"", searchText, "\"");
        pages_->setCurrentIndex(static_cast<int>(Page::noMatches));
    }
    // Cards that join a list already on screen come in; the first cards just appear.
    if (isVisible() && shown_.size() > added.size()) {
        for (QWidget* card : added) transitionIn(card, listChange(), cardTransitionScale);
    }
    shownIDs_ = std::move(ids);
}

AppListView::Page AppListView::page() const {
    return static_cast<Page>(pages_->currentIndex());
}

}  // namespace harlune::ui

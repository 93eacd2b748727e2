#include "ui/mixer/AppListView.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "pipeline/AppAudioState.h"
#include "ui/controls/TextButton.h"
#include "ui/design/HRFont.h"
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

// A card comes in growing from this size, anchored at its top, and leaves shrinking back to it.
constexpr double cardTransitionScale = 0.92;

QLabel* centredText(const QString& text, const QFont& font) {
    QLabel* label = styledLabel(text, font, PlatformColors::secondaryLabel(), false);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A page that centres its content in the space it gets.
QVBoxLayout* centredPage(QWidget* page, int padding, int spacing) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addStretch(1);
    return column;
}

}  // namespace

AppListView::AppListView(MakeCard makeCard, std::function<void()> onClearSearch, QWidget* parent)
    : QWidget(parent),
      makeCard_(std::move(makeCard)),
      pages_(new QStackedLayout(this)),
      list_(new QWidget()),
      empty_(new QWidget()),
      noMatches_(new QWidget()),
      cards_(new QVBoxLayout(list_), 0),
      noMatchesText_(centredText({}, HRFont::caption())),
      clearSearch_(new TextButton("Clear search", HRFont::caption())) {
    auto* cardColumn = static_cast<QVBoxLayout*>(list_->layout());
    cardColumn->setContentsMargins(12, 10, 12, 10);
    cardColumn->setSpacing(8);
    cardColumn->addStretch(1);
    auto* scroll = new QScrollArea();
    scroll->setWidget(list_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);

    QVBoxLayout* emptyColumn = centredPage(empty_, 30, 12);
    emptyColumn->addWidget(new SymbolBadge({64, PlatformColors::withOpacity(Qt::white, 0.05), "waveform.slash", 26,
                                            PlatformColors::tertiaryLabel()}),
                           0, Qt::AlignHCenter);
    emptyColumn->addWidget(centredText("No active audio", HRFont::title()), 0, Qt::AlignHCenter);
    emptyColumn->addLayout(centredLine(
        styledLabel("Play audio to see apps here. Pin an app to keep it listed.", HRFont::caption(),
                    PlatformColors::secondaryLabel(), true),
        280));
    emptyColumn->addStretch(1);

    QVBoxLayout* noMatchColumn = centredPage(noMatches_, 28, 10);
    noMatchColumn->addWidget(new SymbolView("magnifyingglass", 22, PlatformColors::tertiaryLabel()), 0, Qt::AlignHCenter);
    noMatchColumn->addWidget(noMatchesText_, 0, Qt::AlignHCenter);
    noMatchColumn->addWidget(clearSearch_, 0, Qt::AlignHCenter);
    noMatchColumn->addStretch(1);
    clearSearch_->setTone(TextButton::Tone::tint);
    QObject::connect(clearSearch_, &QAbstractButton::clicked, this, [action = std::move(onClearSearch)] { action(); });

    pages_->addWidget(scroll);
    pages_->addWidget(empty_);
    pages_->addWidget(noMatches_);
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
        pages_->setCurrentIndex(0);
    } else if (searchText.isEmpty()) {
        pages_->setCurrentWidget(empty_);
    } else {
        noMatchesText_->setText("No matches for \"" + searchText + "\"");
        pages_->setCurrentWidget(noMatches_);
    }
    // Cards that join a list already on screen come in; the first cards just appear.
    if (isVisible() && shown_.size() > added.size()) {
        for (QWidget* card : added) transitionIn(card, listChange(), cardTransitionScale);
    }
    shownIDs_ = std::move(ids);
}

AppListView::Page AppListView::page() const {
    if (pages_->currentWidget() == empty_) return Page::empty;
    if (pages_->currentWidget() == noMatches_) return Page::noMatches;
    return Page::list;
}

}  // namespace harlune::ui

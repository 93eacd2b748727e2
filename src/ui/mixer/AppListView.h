#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "ui/design/KeyedWidgetList.h"


namespace harlune {
class AppAudioState;
}

namespace harlune::ui {

class CurrentPageStack;
class MiddleElidedLabel;
class TextButton;

// The panel's application list: one card per row, kept per row ID and updated in place, so a
// publish of unchanged rows builds nothing; or, without rows, the empty state or, when a search
// found nothing, the no-matches state with a way back. A card joining a list on screen fades in
// growing from 0.92 of its size at its top; a card leaving does the reverse (not under Reduce
// Motion). It takes what the cards above it leave, and keeps at least the room of its tallest
// card, of the whole empty state or of the whole no-matches line with its button.
class AppListView : public QWidget {
public:
    using Rows = std::vector<std::shared_ptr<AppAudioState>>;
    using MakeCard = std::function<QWidget*(const std::shared_ptr<AppAudioState>&)>;
    enum class Page { list, empty, noMatches };

    // `makeCard` builds the card of a row that appears; `onClearSearch` is the no-matches button.
    AppListView(MakeCard makeCard, std::function<void()> onClearSearch, QWidget* parent = nullptr);

    // The rows whose name with its display suffix contains `searchText`, ignoring case; all of them
    // when it is empty. The text is used as typed, spaces included. The order is kept.
    static Rows filteredApps(const Rows& apps, const QString& searchText);

    // Shows the rows `filteredApps` gave for `searchText`.
    void showRows(const Rows& rows, const QString& searchText);

    Page page() const;
    QWidget* card(std::uint32_t rowID) const { return cards_.find(rowID); }
    std::size_t cardCount() const { return cards_.size(); }
    // The cards in the order shown.
    const std::vector<QWidget*>& cards() const { return shown_; }
    QWidget* emptyState() const { return empty_; }
    MiddleElidedLabel* noMatchesText() const { return noMatchesText_; }
    TextButton* clearSearchButton() const { return clearSearch_; }

private:
    MakeCard makeCard_;
    CurrentPageStack* pages_;  // only the page shown asks for room
    QWidget* list_;
    QWidget* empty_;
    QWidget* noMatches_;
    KeyedWidgetList<std::uint32_t, QWidget> cards_;
    std::vector<QWidget*> shown_;
    std::vector<std::uint32_t> shownIDs_;  // the rows last shown
    MiddleElidedLabel* noMatchesText_;
    TextButton* clearSearch_;
};

}  // namespace harlune::ui

/*
 * Works out keyboard order by walking the widget tree afresh on each call. Walk collects the
 * possible stops depth first, nextInReadingOrder() filters them to the usable ones and picks a
 * neighbour, and revealInScrollAreas() brings a widget into view. No order is kept between calls.
 */
#include "ui/design/ReadingOrder.h"

#include <algorithm>
#include <set>

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace harlune::ui {

namespace {

// Room kept around a control scrolled into view, so that the row it belongs to shows with it.
constexpr int revealMargin = 12;

class Walk {
public:
    void widget(QWidget* widget) {
        // A widget placed by a layout is met again among its parent's children; the first visit,
        // in layout order, is the one that counts.
        if (!seen_.insert(widget).second) return;
        // A widget with a focus proxy passes the focus on, so listing it too would give one
        // control two stops.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) stops.push_back(widget);
        if (QLayout* own = widget->layout()) layout(own);
        for (QObject* child : widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            if (childWidget && !childWidget->isWindow()) this->widget(childWidget);
        }
    }

    std::vector<QWidget*> stops;

private:
    void layout(QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* placed = item->widget(); placed && !placed->isWindow()) {
                widget(placed);
            } else if (QLayout* inner = item->layout()) {
                this->layout(inner);
            }
        }
    }

    std::set<QWidget*> seen_;
};

}  // namespace

std::vector<QWidget*> tabStopsInReadingOrder(QWidget* root) {
    Walk walk;
    walk.widget(root);
    return std::move(walk.stops);
}

QWidget* nextInReadingOrder(QWidget* root, QWidget* from, bool forward) {
    std::vector<QWidget*> stops;
    for (QWidget* stop : tabStopsInReadingOrder(root)) {
        if (stop->isVisibleTo(root->window()) && stop->isEnabled()) stops.push_back(stop);
    }
    if (stops.empty()) return nullptr;
    // Reversing the list lets one forward search serve both directions: with A, B, C, going back
    // from A searches C, B, A, finds A last and wraps to C.
    if (!forward) std::reverse(stops.begin(), stops.end());
    if (const auto at = std::find(stops.begin(), stops.end(), from); at != stops.end()) {
        return std::next(at) != stops.end() ? *std::next(at) : stops.front();
    }
    // The list is already in the direction of travel, so the first match going backward is the
    // last stop inside `from`. A null `from` matches nothing and gets the front of the list.
    const auto inside = std::find_if(stops.begin(), stops.end(), [from](QWidget* stop) { return from && from->isAncestorOf(stop); });
    return inside != stops.end() ? *inside : stops.front();
}

void revealInScrollAreas(QWidget* widget) {
    // Goes from the innermost area outward, so each outer area scrolls to where the inner ones
    // have put the widget.
    for (QWidget* around = widget ? widget->parentWidget() : nullptr; around; around = around->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(around)) area->ensureWidgetVisible(widget, revealMargin, revealMargin);
    }
}

}  // namespace harlune::ui

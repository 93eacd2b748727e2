#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QBoxLayout>
#include <QWidget>

namespace harlune::ui {

// One widget per key in a box layout, in the order of the keys: a widget is made when its key
// appears, kept (and moved if the order changed) while the key stays, and removed when the key
// goes. So a publish of unchanged keys builds nothing, and a widget keeps its focus and state.
// A removed widget is deleted later, since it may be the one whose click caused the change.
template <class Key, class Widget>
class KeyedWidgetList {
public:
    // The widgets occupy the layout's items from `firstIndex` on.
    KeyedWidgetList(QBoxLayout* layout, int firstIndex) : layout_(layout), firstIndex_(firstIndex) {}

    // Brings the widgets in line with `keys` (a repeated key keeps its first place) and returns
    // them in that order; `make` creates the widget of a new key.
    std::vector<Widget*> sync(const std::vector<Key>& keys, const std::function<Widget*(const Key&)>& make) {
        std::map<Key, Widget*> kept;
        std::vector<Widget*> ordered;
        for (const Key& key : keys) {
            if (kept.contains(key)) continue;
            auto found = widgets_.find(key);
            Widget* widget = found != widgets_.end() ? found->second : make(key);
            kept.emplace(key, widget);
            ordered.push_back(widget);
        }
        for (const auto& [key, widget] : widgets_) {
            if (kept.contains(key)) continue;
            layout_->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const int place = firstIndex_ + static_cast<int>(i);
            if (layout_->indexOf(ordered[i]) == place) continue;
            layout_->removeWidget(ordered[i]);
            layout_->insertWidget(place, ordered[i]);
            ordered[i]->show();
        }
        widgets_ = std::move(kept);
        return ordered;
    }

    Widget* find(const Key& key) const {
        auto found = widgets_.find(key);
        return found != widgets_.end() ? found->second : nullptr;
    }
    std::size_t size() const { return widgets_.size(); }

private:
    QBoxLayout* layout_;
    int firstIndex_;
    std::map<Key, Widget*> widgets_;
};

}  // namespace harlune::ui

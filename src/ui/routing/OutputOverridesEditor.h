#pragma once

#include <string>

#include <QWidget>

#include "ui/design/KeyedWidgetList.h"

namespace harlune {
class MixerRoutingModel;
}

namespace harlune::ui {

class BorderedButton;
class OutputOverrideRow;
class RoutingScrollArea;
class SymbolLabel;
class TextButton;

// The custom-outputs popover: every application with a saved custom route, each with "Use
// shared", then "Use shared for all" and, while the model can undo that, "Undo".
class OutputOverridesEditor : public QWidget {
public:
    explicit OutputOverridesEditor(MixerRoutingModel& mixer, QWidget* parent = nullptr);

    // min(max(58 × n, 44), 280) for n overrides.
    static int listHeight(std::size_t overrideCount);

    OutputOverrideRow* row(const std::string& overrideID) const { return rows_.find(overrideID); }
    RoutingScrollArea* list() const { return list_; }
    SymbolLabel* emptyNote() const { return emptyNote_; }
    BorderedButton* useSharedForAllButton() const { return useSharedForAll_; }
    TextButton* undoButton() const { return undo_; }

private:
    void refreshOverrides();

    MixerRoutingModel& mixer_;
    RoutingScrollArea* list_;
    KeyedWidgetList<std::string, OutputOverrideRow> rows_;
    SymbolLabel* emptyNote_;
    BorderedButton* useSharedForAll_;
    TextButton* undo_;
};

}  // namespace harlune::ui

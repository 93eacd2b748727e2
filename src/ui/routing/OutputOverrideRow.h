#pragma once

#include <QWidget>

#include "devices/AppOutputOverride.h"

class QLabel;

namespace harlune::ui {

class TextButton;

// One application with a saved custom route in the custom-outputs popover: its name, how many
// outputs it uses (and " · Saved" when it is not running), and "Use shared".
class OutputOverrideRow : public QWidget {
public:
    explicit OutputOverrideRow(QWidget* parent = nullptr);

    void setOverride(const AppOutputOverride& override);

    // "1 custom output", "3 custom outputs · Saved".
    static QString detailText(const AppOutputOverride& override);

    QLabel* name() const { return name_; }
    QLabel* detail() const { return detail_; }
    TextButton* useSharedButton() const { return useShared_; }

private:
    QLabel* name_;
    QLabel* detail_;
    TextButton* useShared_;
};

}  // namespace harlune::ui

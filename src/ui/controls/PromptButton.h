#pragma once

#include <optional>

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

class HRPressStyle;

// The buttons of the panel's prompts: the primary one, a symbol and a title in white on the
// theme's accent gradient ("Open Privacy Settings"), and the secondary one, a title on a tile
// ("Retry"). Both have the press feedback of the panel's custom buttons.
class PromptButton : public QAbstractButton {
public:
    enum class Kind { primary, secondary };

    PromptButton(Kind kind, const QString& title, std::optional<QString> symbol = std::nullopt, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    const std::optional<QString>& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    std::optional<QString> symbol_;
    HRPressStyle* press_;
    FocusOrigin focus_;
};

}  // namespace harlune::ui

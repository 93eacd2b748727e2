#pragma once

#include <optional>

#include <QWidget>

#include "ui/design/HRAppearance.h"

namespace harlune::ui {

// A capsule status label ("Playing", "Muted", "Shared"), optionally led by a symbol.
class HRPill : public QWidget {
public:
    enum class Style { live, recent, idle, info, neutral, muted };

    HRPill(QString text, Style style, std::optional<QString> systemImage = std::nullopt, QWidget* parent = nullptr);

    void setContent(QString text, Style style, std::optional<QString> systemImage);
    // The whole pill drawn at `opacity` (a dimmed card row); 1 by default.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    // The colour of symbol and text; fill and border are this colour faded. Only `info` follows
    // the theme (its tint); `live` is one green everywhere; the others are the secondary label.
    static QColor color(Style style, HRAppearance appearance);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Style style_;
    std::optional<QString> systemImage_;
    double opacity_ = 1;
};

}  // namespace harlune::ui

#pragma once

#include <optional>

#include <QImage>
#include <QWidget>

#include "pipeline/AppMetadataEntry.h"

namespace harlune::ui {

// An application's icon on the card: 28 × 28 on a rounded tile of the theme's control fill. An
// application icon is an image file; a system entry's icon is one of the panel's symbols. Without
// an icon, or when its image cannot be read, the tile shows "app.fill" in the secondary colour,
// inset 5. Decoration only: assistive technology reads the card's name instead.
class AppIconTile : public QWidget {
public:
    static constexpr int side = 28;

    explicit AppIconTile(const std::optional<AppIcon>& icon, QWidget* parent = nullptr);

    // The symbol drawn when the tile shows no image: the icon's own, or "app.fill".
    QString symbol() const { return symbol_; }
    bool showsImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QImage scaled_;  // image_ at the device pixels it was last drawn at
    QString symbol_;
};

}  // namespace harlune::ui

#pragma once

#include <QColor>

#include "ui/controls/HRSliderControl.h"
#include "ui/design/HRAppearance.h"

namespace harlune::ui {

// The volume slider of the standard, classic and midnight themes: the original's shape, filled
// flat with the theme's tint, or the secondary label colour when muted. Only the release of the
// pointer commits; keys and the wheel only edit.
class HRTintedSlider : public HRSliderControl {
    Q_OBJECT

public:
    explicit HRTintedSlider(QWidget* parent = nullptr);

    void setMuted(bool muted) override;
    bool isMuted() const override { return muted_; }
    QBrush fill() const override;

    static QColor fillColor(HRAppearance theme, bool muted, bool enabled);

protected:
    void paintSlider(QPainter& painter, double fraction) override;

private:
    bool muted_ = false;
};

}  // namespace harlune::ui

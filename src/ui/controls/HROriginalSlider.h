#pragma once

#include "ui/controls/HROriginalSliderCell.h"
#include "ui/controls/HRSliderControl.h"

namespace harlune::ui {

// The original theme's volume slider: blue to teal, red when muted. Changes reported while the
// pointer drags are edits only; the press, the release, keys, the wheel and accessibility actions
// also commit.
class HROriginalSlider : public HRSliderControl {
    Q_OBJECT

public:
    explicit HROriginalSlider(QWidget* parent = nullptr);

    void setMuted(bool muted) override;
    bool isMuted() const override { return cell_.muted; }
    QBrush fill() const override { return cell_.fill(rect()); }

protected:
    void paintSlider(QPainter& painter, double fraction) override;

private:
    HROriginalSliderCell cell_;
};

}  // namespace harlune::ui

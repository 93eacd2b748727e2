#pragma once

#include <QGraphicsEffect>

namespace harlune::ui {

// Draws its widget at the opacity of `progress` (0 to 1) and at a scale that grows with it from
// `fromScale` to full size, anchored at the widget's top centre: how a view comes in, or, with the
// progress running back to 0, goes. An effect draws its widget through an offscreen picture, so it
// is installed only while a transition runs.
class ScaleFadeEffect : public QGraphicsEffect {
public:
    explicit ScaleFadeEffect(double fromScale, QObject* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    double fromScale() const { return fromScale_; }
    // The scale drawn at the current progress.
    double scale() const { return fromScale_ + (1 - fromScale_) * progress_; }

protected:
    void draw(QPainter* painter) override;

private:
    double fromScale_;
    double progress_ = 0;
};

}  // namespace harlune::ui

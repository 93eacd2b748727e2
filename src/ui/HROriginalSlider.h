#pragma once

#include <QSlider>

#include "ui/HROriginalSliderCell.h"

namespace harlune::ui {

// The original theme's volume slider: the platform slider with its own drawing. Changes reported
// while the pointer drags are edits only; the press, the release, keys and accessibility actions
// also commit.
class HROriginalSlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int resolution = 1000;  // slider steps over 0...1

    explicit HROriginalSlider(QWidget* parent = nullptr);

    void setMuted(bool muted);
    bool isMuted() const { return cell_.muted; }

signals:
    void edited(double value);
    void committed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Pointer { none, press, drag, release };

    double fraction() const;  // where the knob is, 0 to 1

    Pointer pointer_ = Pointer::none;  // the pointer event being handled, if any
    HROriginalSliderCell cell_;
};

}  // namespace harlune::ui

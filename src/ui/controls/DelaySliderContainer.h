#pragma once

#include <array>

#include <QWidget>

namespace harlune::ui {

class MillisecondDelaySlider;

// Lays out the sync-delay slider 18 points in from both sides and, 26 points below its top, the
// captions "0", "250" and "500 ms" centred under tick marks 0, 5 and 10. The captions are drawn
// text, not accessibility elements.
class DelaySliderContainer : public QWidget {
public:
    explicit DelaySliderContainer(MillisecondDelaySlider* slider, QWidget* parent = nullptr);

    const std::array<QString, 3>& captions() const { return captions_; }
    // Where caption `index` sits, in the container's coordinates.
    QRectF captionRect(std::size_t index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MillisecondDelaySlider* slider_;
    std::array<QString, 3> captions_{QStringLiteral("0"), QStringLiteral("250"), QStringLiteral("500 ms")};
};

}  // namespace harlune::ui

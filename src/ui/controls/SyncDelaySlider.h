#pragma once

#include <QWidget>

namespace harlune::ui {

class DelaySliderContainer;
class MillisecondDelaySlider;

// An output device's sync delay, 0 to 500 whole milliseconds, as the device row shows it.
// The model sets the value with setMilliseconds(), which never signals and does not move the knob
// while the user drags it; millisecondsChanged() carries every value the user sets.
// It draws with the platform's accent and label colours in every theme.
class SyncDelaySlider : public QWidget {
    Q_OBJECT

public:
    // `label` is the accessibility label: the device name followed by " sync delay".
    SyncDelaySlider(double milliseconds, QString label, QWidget* parent = nullptr);

    // From the model.
    void setMilliseconds(double milliseconds);
    void setLabel(QString label);
    // The slider's value now.
    double milliseconds() const;

    MillisecondDelaySlider* slider() const { return slider_; }
    DelaySliderContainer* container() const { return container_; }

    // "120 milliseconds".
    static QString valueDescription(double milliseconds);

    QSize sizeHint() const override { return {240, 40}; }

signals:
    void millisecondsChanged(double milliseconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void changed();  // the slider's action
    void describeValue();

    MillisecondDelaySlider* slider_;
    DelaySliderContainer* container_;
};

}  // namespace harlune::ui

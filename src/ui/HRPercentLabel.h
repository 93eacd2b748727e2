#pragma once

#include <QLabel>

namespace harlune::ui {

// A level from 0 to 1 as a whole percentage ("13%"), or "—" when no level exists.
class HRPercentLabel : public QLabel {
public:
    explicit HRPercentLabel(QWidget* parent = nullptr);

    void setLevel(double value, bool available);
    double value() const { return value_; }
    bool available() const { return available_; }

    // value × 100 rounded half away from zero, then "%"; "—" when not available.
    static QString format(double value, bool available);

private:
    double value_ = 0;
    bool available_ = true;
};

}  // namespace harlune::ui

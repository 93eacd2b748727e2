#pragma once

#include <QLabel>

namespace harlune::ui {

// A level from 0 to 1 as a whole percentage ("13%"), or "—" when no level exists.
class HRPercentLabel : public QLabel {
public:
    explicit HRPercentLabel(QWidget* parent = nullptr);

    void setLevel(double value, bool available);

    // value × 100 rounded half away from zero, then "%"; "—" when not available or not a number.
    static QString format(double value, bool available);
};

}  // namespace harlune::ui

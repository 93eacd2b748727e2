#pragma once

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

class HRPressStyle;

// One item of an HRSegment: symbol and title, white when selected, else secondary.
class HRSegmentButton : public QAbstractButton {
public:
    HRSegmentButton(QString title, QString symbol, QWidget* parent);

    // Assistive technology reads a button, marked selected when it is.
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The segment decides what is selected: a click only reports.
    void nextCheckState() override {}

private:
    QString symbol_;
    HRPressStyle* press_;
    FocusOrigin focus_;
};

}  // namespace harlune::ui

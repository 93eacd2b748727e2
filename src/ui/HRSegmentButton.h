#pragma once

#include <QAbstractButton>

namespace harlune::ui {

class HRPressStyle;

// One item of an HRSegment: symbol and title, white when selected, else secondary.
class HRSegmentButton : public QAbstractButton {
public:
    HRSegmentButton(QString title, QString symbol, QWidget* parent);

    // Selected reads as "checked" to assistive technology.
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    HRPressStyle* press_;
};

}  // namespace harlune::ui

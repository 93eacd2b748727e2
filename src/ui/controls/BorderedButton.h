#pragma once

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

// A button drawn as a rounded box around its title: the standard look ("Remove"), or the
// prominent one filled with the theme's accent ("Use shared for all").
class BorderedButton : public QAbstractButton {
public:
    enum class Kind { standard, prominent };

    BorderedButton(const QString& title, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QColor fill() const;
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusOrigin focus_;
    Kind kind_;
};

}  // namespace harlune::ui

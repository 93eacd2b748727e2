#pragma once

#include <QAbstractButton>

#include "ui/FocusOrigin.h"

namespace harlune::ui {

// A borderless button: its title alone, in the theme's accent colour ("Undo", "Use shared").
class TextButton : public QAbstractButton {
public:
    TextButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    // Accent while enabled, tertiary while disabled.
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusOrigin focus_;
};

}  // namespace harlune::ui

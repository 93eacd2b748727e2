#pragma once

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"
#include "ui/design/HRAppearance.h"

namespace harlune::ui {

class HRAnimatedValue;
class HRPressStyle;

// A square symbol button of the panel header and the application cards.
class HRIconButton : public QAbstractButton {
public:
    // What the button draws. Precedence: accent, then selected, then hovered.
    struct Look {
        enum class Fill { accentGradient, selectedFill, hoverFill, controlFill };
        Fill fill;
        QColor symbol;
        QColor border;
        bool operator==(const Look&) const = default;
    };
    static Look look(bool accent, bool selected, bool hovered);

    // `label` is the tooltip and the accessibility label.
    HRIconButton(QString systemName, QString label, QWidget* parent = nullptr);

    void setSystemName(QString systemName);
    void setLabel(QString label);
    // What assistive technology reads as the button's value ("Muted"); none by default.
    void setAccessibleValue(QString value);
    QString accessibleValue() const { return accessibleValue_; }
    void setAccent(bool accent);
    void setSelected(bool selected);
    // Width and height of the square; every caller of the panel uses 28.
    void setSquareSize(int size);

    QString systemName() const { return systemName_; }
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);

    QString systemName_;
    QString accessibleValue_;
    bool accent_ = false;
    bool selected_ = false;
    int size_ = 28;
    bool hovered_ = false;
    HRAnimatedValue* hover_;  // eases the hover colours in and out
    HRPressStyle* press_;
    FocusOrigin focus_;
};

}  // namespace harlune::ui

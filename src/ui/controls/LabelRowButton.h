#pragma once

#include <vector>

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"
#include <QMarginsF>

namespace harlune::ui {

class HRPressStyle;

// A plain button whose label is a row of texts and symbols in one colour, optionally on a rounded
// fill of the theme ("3 outputs ⌄", the route button). Assistive technology reads a button with
// the accessible name and value its owner sets.
class LabelRowButton : public QAbstractButton {
public:
    // One item of the row: a symbol drawn at `pointSize`, or a text in the button's font.
    struct Part {
        QString text;
        QString symbol;
        double pointSize = 0;

        static Part label(QString text) { return {std::move(text), {}, 0}; }
        static Part icon(QString symbol, double pointSize) { return {{}, std::move(symbol), pointSize}; }
        bool operator==(const Part&) const = default;
    };

    enum class Fill { none, controlFill, selectedFill };

    struct Look {
        QFont font;
        Fill fill = Fill::none;
        QMarginsF padding;
        double spacing = 6;
        double radius = 7;
    };

    explicit LabelRowButton(Look look, QWidget* parent = nullptr);

    void setParts(std::vector<Part> parts);
    void setForeground(const QColor& color);
    // What assistive technology reads as the button's value (the label is its accessible name).
    void setAccessibleValue(const QString& value);

    const std::vector<Part>& parts() const { return parts_; }
    // The texts of the row, in order, joined by blanks.
    QString title() const;
    QColor foreground() const { return foreground_; }
    QString accessibleValue() const { return accessibleValue_; }
    // The fill behind the row in the current theme; transparent without one.
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double partWidth(const Part& part) const;

    Look look_;
    std::vector<Part> parts_;
    QColor foreground_;
    QString accessibleValue_;
    HRPressStyle* press_;
    FocusOrigin focus_;
};

}  // namespace harlune::ui

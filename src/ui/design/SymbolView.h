#pragma once

#include <QColor>
#include <QWidget>

namespace harlune::ui {

// One symbol in one colour, drawn to fill the square of a system font size. Decoration only:
// hidden from assistive technology, which reads the text beside it.
class SymbolView : public QWidget {
public:
    SymbolView(QString symbol, double pointSize, QColor color, QWidget* parent = nullptr);

    void setSymbol(QString symbol);
    void setColor(QColor color);
    QString symbol() const { return symbol_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double pointSize_;
    QColor color_;
};

}  // namespace harlune::ui

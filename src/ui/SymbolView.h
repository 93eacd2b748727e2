#pragma once

#include <QColor>
#include <QWidget>

namespace harlune::ui {

// One of the panel's symbols on its own, at a system font size and in one colour (the symbol of
// an empty state). Decoration only: assistive technology skips it.
class SymbolView : public QWidget {
public:
    SymbolView(QString symbol, double pointSize, const QColor& color, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double pointSize_;
    QColor color_;
};

}  // namespace harlune::ui

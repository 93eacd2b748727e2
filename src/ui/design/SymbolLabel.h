#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace harlune::ui {

// A symbol followed by a text, both in one colour ("Shared outputs" with its link symbol). The
// symbol is drawn at the text's size beside its first line and is decoration only: assistive
// technology reads the text.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(QString symbol, const QString& text, const QFont& font, const QColor& color, bool wraps,
                QWidget* parent = nullptr);

    void setSymbol(QString symbol);
    void setText(const QString& text);
    void setColor(const QColor& color);

    QString symbol() const { return symbol_; }
    QString text() const;
    QColor color() const { return color_; }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF symbolRect() const;

    QString symbol_;
    QColor color_;
    QLabel* label_;
};

}  // namespace harlune::ui

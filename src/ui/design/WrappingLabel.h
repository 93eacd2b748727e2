#pragma once

#include <QLabel>

class QTextLayout;

namespace harlune::ui {

// A label whose text wraps onto as many lines as the width it is given needs: between words, and
// inside a word that is wider than a line on its own (a device named without spaces), so no text
// is ever cut off. Its height follows its width. Centred text is wrapped into lines of even length.
class WrappingLabel : public QLabel {
public:
    explicit WrappingLabel(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One line as long as the text; the layout narrows it as far as a few letters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of `width`; returns the height of the lines.
    double layOut(QTextLayout& layout, double width) const;
    // The least line width, up to `width`, that wraps the text into no more lines than `width` does.
    double balancedWidth(double width) const;

    // The balanced width of the last paint and what it was found for: a search lays the text out
    // a dozen times, and most paints find the label as it was.
    struct Balanced {
        int width = -1;
        QString text;
        QFont font;
        double lineWidth = 0;
    };
    Balanced balanced_;
};

}  // namespace harlune::ui

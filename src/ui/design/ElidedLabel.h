#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace harlune::ui {

// One line of text in one font and colour, cut at the tail with "…" when it is wider than the
// space it is given. Assistive technology reads the whole text.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The text drawn at `opacity` (a dimmed card row); 1 by default.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    double opacity_ = 1;
};

}  // namespace harlune::ui

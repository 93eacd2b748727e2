#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace harlune::ui {

// One centred line of text made of a lead, a middle and a tail, in one font and colour. When the
// line is wider than the space it is given, the middle is cut in its middle with "…": the lead,
// the tail and both ends of the middle stay (a query between quotes after what it is). It never
// asks for more width than the lead, "…" and the tail. Assistive technology reads the whole line.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& lead, const QString& middle, const QString& tail);
    // The whole line.
    QString text() const { return lead_ + middle_ + tail_; }
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString lead_;
    QString middle_;
    QString tail_;
    QColor color_;
};

}  // namespace harlune::ui

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace harlune::ui {

// A text of the panel in one font and colour. A wrapping label (a WrappingLabel) takes the width it
// is given and grows in height to show every line; a label that does not wrap keeps to one line.
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent = nullptr);

// The label's text colour; while the label is disabled the colour is faded by half.
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace harlune::ui

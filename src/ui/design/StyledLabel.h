#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace harlune::ui {

// A text of the panel in one font and colour. A wrapping label (a WrappingLabel) takes the width it
// is given and grows in height to show every line; a label that does not wrap keeps to one line.
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent = nullptr);

// A line of a centred column holding `label`, centred and at most `maximumWidth` wide; a wrapping
// label gets as many lines as that width needs (a layout alignment would cut them to its hint).
QBoxLayout* centredLine(QLabel* label, int maximumWidth);

// The label's text colour; while the label is disabled the colour is faded by half.
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace harlune::ui

#include "ui/design/StyledLabel.h"

#include <QBoxLayout>
#include <QLabel>

#include "ui/design/PlatformColors.h"
#include "ui/design/WrappingLabel.h"

namespace harlune::ui {

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
    QLabel* label = wraps ? new WrappingLabel(text, parent) : new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);  // names come from devices and applications
    // Inside a button (a device check box) a widget would otherwise draw with the button's text
    // colour instead of its own.
    label->setForegroundRole(QPalette::WindowText);
    setLabelColor(label, color);
    return label;
}

QBoxLayout* centredLine(QLabel* label, int maximumWidth) {
    label->setAlignment(Qt::AlignHCenter);
    label->setMaximumWidth(maximumWidth);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(label, 1000);
    line->addStretch(1);
    return line;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette colours = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) colours.setColor(group, QPalette::WindowText, color);
    colours.setColor(QPalette::Disabled, QPalette::WindowText, PlatformColors::faded(color, 0.5));
    label->setPalette(colours);
}

}  // namespace harlune::ui

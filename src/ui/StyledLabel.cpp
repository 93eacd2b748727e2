#include "ui/StyledLabel.h"

#include <QLabel>

#include "ui/PlatformColors.h"
#include "ui/WrappingLabel.h"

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

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette colours = label->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) colours.setColor(group, QPalette::WindowText, color);
    colours.setColor(QPalette::Disabled, QPalette::WindowText, PlatformColors::faded(color, 0.5));
    label->setPalette(colours);
}

}  // namespace harlune::ui

#include "ui/StyledLabel.h"

#include <QLabel>

#include "ui/PlatformColors.h"

namespace harlune::ui {

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);  // names come from devices and applications
    label->setWordWrap(wraps);
    if (wraps) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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

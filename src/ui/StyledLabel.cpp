#include "ui/StyledLabel.h"

#include <QLabel>

#include "ui/PlatformColors.h"

namespace harlune::ui {

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);  // names come from devices and applications
    label->setWordWrap(wraps);
    if (wraps) {
        // Height for width from the start, also for a label made empty: layouts that measured it
        // before its text arrived would otherwise keep it one line tall.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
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

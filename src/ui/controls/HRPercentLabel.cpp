#include "ui/controls/HRPercentLabel.h"

#include <cmath>

#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"

namespace harlune::ui {

HRPercentLabel::HRPercentLabel(QWidget* parent) : QLabel(parent) {
    setFont(HRFont::value());
    setFixedWidth(40);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, PlatformColors::secondaryLabel());
    setPalette(colours);
    setLevel(0, true);
}

void HRPercentLabel::setLevel(double value, bool available) {
    setText(format(value, available));
    setToolTip(available ? QString() : QStringLiteral("Volume control unavailable"));
}

QString HRPercentLabel::format(double value, bool available) {
    if (!available || !std::isfinite(value)) return QStringLiteral("\u2014");
    // Formatted as a floating-point number: any finite value fits, where an integer could overflow.
    // Adding 0 turns a rounded -0 into 0.
    return QString::number(std::round(value * 100) + 0.0, 'f', 0) + QLatin1Char('%');
}

}  // namespace harlune::ui

/*
 * Turns a theme into its stored string, its menu title and its colours. Reading a stored string
 * runs the writing function over every theme, so the two directions cannot drift apart. The colour
 * functions sort the themes into groups: standard follows the system accent, midnight uses
 * periwinkle, and classic and original use blue and teal.
 */
#include "ui/design/HRAppearance.h"

#include "ui/design/PlatformColors.h"

namespace harlune::ui {

namespace {

const QColor blue = QColor::fromRgbF(0.20f, 0.60f, 0.95f);
const QColor teal = QColor::fromRgbF(0.12f, 0.79f, 0.76f);
const QColor periwinkle = QColor::fromRgbF(0.60f, 0.66f, 0.95f);

// classic and original share every colour.
bool isTeal(HRAppearance appearance) {
    return appearance == HRAppearance::classic || appearance == HRAppearance::original;
}

}  // namespace

std::string_view toString(HRAppearance appearance) {
    switch (appearance) {
        case HRAppearance::standard: return "default";
        case HRAppearance::classic: return "classic";
        case HRAppearance::midnight: return "midnight";
        case HRAppearance::original: return "original";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "default";
}

std::optional<HRAppearance> parseAppearance(std::string_view rawValue) {
    for (HRAppearance appearance : allAppearances) {
        if (toString(appearance) == rawValue) return appearance;
    }
    return std::nullopt;
}

HRAppearance resolveStoredAppearance(const std::optional<std::string>& stored) {
    if (!stored) return HRAppearance::standard;
    // An unknown string ends up as standard, just like an absent one.
    return parseAppearance(*stored).value_or(HRAppearance::standard);
}

QString title(HRAppearance appearance) {
    switch (appearance) {
        case HRAppearance::standard: return QStringLiteral("Default");
        case HRAppearance::classic: return QStringLiteral("Classic");
        case HRAppearance::midnight: return QStringLiteral("Midnight");
        case HRAppearance::original: return QStringLiteral("Original");
    }
    return QStringLiteral("Default");
}

QColor accent(HRAppearance appearance) {
    if (appearance == HRAppearance::standard) return PlatformColors::systemAccent();
    return appearance == HRAppearance::midnight ? periwinkle : blue;
}

QColor tint(HRAppearance appearance) {
    if (appearance == HRAppearance::standard) return PlatformColors::systemAccent();
    // Equal to the accent in standard and midnight; only classic and original have two different
    // colours.
    return appearance == HRAppearance::midnight ? periwinkle : teal;
}

QLinearGradient accentGradient(HRAppearance appearance, const QRectF& rect) {
    // Both ends share the rectangle's middle height, which makes the gradient purely horizontal.
    // Where accent and tint are equal it comes out as a flat colour.
    QLinearGradient gradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
    gradient.setColorAt(0, accent(appearance));
    gradient.setColorAt(1, tint(appearance));
    return gradient;
}

QColor controlFill(HRAppearance appearance) {
    return PlatformColors::withOpacity(Qt::white, isTeal(appearance) ? 0.07 : 0.04);
}

QColor tileFill(HRAppearance appearance) {
    return PlatformColors::withOpacity(Qt::white, isTeal(appearance) ? 0.10 : 0.06);
}

QColor wash(HRAppearance appearance, double tealOpacity, double whiteOpacity) {
    // Only one of the two opacities is used per theme: a selected fill is teal at 0.20 in classic
    // but white at 0.14 in midnight.
    return isTeal(appearance) ? PlatformColors::withOpacity(teal, tealOpacity) : PlatformColors::withOpacity(Qt::white, whiteOpacity);
}

QColor selectedFill(HRAppearance appearance) {
    return wash(appearance, 0.20, 0.14);
}

QColor tileStroke(HRAppearance appearance) {
    return wash(appearance, 0.42, 0.12);
}

QColor warning(HRAppearance) {
    return QColor::fromRgbF(1.0f, 0.72f, 0.18f);
}

}  // namespace harlune::ui

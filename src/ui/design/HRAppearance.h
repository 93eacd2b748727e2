#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

namespace harlune::ui {

// The theme the user picks in the status menu. Declaration order is the menu's order.
enum class HRAppearance { standard, classic, midnight, original };

inline constexpr std::array<HRAppearance, 4> allAppearances{
    HRAppearance::standard, HRAppearance::classic, HRAppearance::midnight, HRAppearance::original};

// User-defaults key holding the raw value of the chosen theme.
inline constexpr std::string_view appearanceDefaultsKey = "harlune.appearance";

// The stored raw value: "default", "classic", "midnight", "original".
std::string_view toString(HRAppearance appearance);
// Exact, case-sensitive match of a raw value; anything else is no theme.
std::optional<HRAppearance> parseAppearance(std::string_view rawValue);
// What every reader of the stored key uses: an absent key or an unknown string means standard.
HRAppearance resolveStoredAppearance(const std::optional<std::string>& stored);
// The status menu's title: "Default", "Classic", "Midnight", "Original".
QString title(HRAppearance appearance);

// Colour tokens. Every view draws with these instead of its own colour values.
QColor accent(HRAppearance appearance);
QColor tint(HRAppearance appearance);
// Leading accent to trailing tint, horizontally across `rect`.
QLinearGradient accentGradient(HRAppearance appearance, const QRectF& rect);
QColor controlFill(HRAppearance appearance);
QColor tileFill(HRAppearance appearance);
// Teal at the first opacity in classic and original, white at the second in the others.
QColor wash(HRAppearance appearance, double tealOpacity, double whiteOpacity);
QColor selectedFill(HRAppearance appearance);
QColor tileStroke(HRAppearance appearance);
QColor warning(HRAppearance appearance);

}  // namespace harlune::ui

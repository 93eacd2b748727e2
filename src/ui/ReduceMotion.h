#pragma once

#include <optional>

#include <QString>

namespace harlune::ui {

// The desktop's "reduce motion" preference, which every animation consults.
class ReduceMotion {
public:
    // Where the desktop keeps the preference.
    struct DesktopSources {
        QString configHome;  // $XDG_CONFIG_HOME: KDE's kdeglobals, GTK's settings.ini
        std::optional<QString> gnomeEnableAnimations;  // output of gsettings, when it answered
    };

    // Read from the desktop on first use; off where the desktop has no such setting.
    static bool isOn();
    // Replaces the desktop's value (tests, the gallery).
    static void set(bool on);

    // On when any source says animations are off: GNOME's enable-animations false, KDE's
    // AnimationDurationFactor 0, or GTK's gtk-enable-animations false.
    static bool fromDesktop(const DesktopSources& sources);

private:
    static DesktopSources currentDesktop();
};

}  // namespace harlune::ui

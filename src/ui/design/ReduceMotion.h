#pragma once

#include <optional>

#include <QString>

namespace harlune::ui {

// The desktop's "reduce motion" preference, which every animation consults. It is read without
// waiting for anything: the setting files at once, GNOME's setting from `gsettings` in the
// background. Both are then followed as the user changes them.
class ReduceMotion {
public:
    // Where the desktop keeps the preference.
    struct DesktopSources {
        QString configHome;  // $XDG_CONFIG_HOME: KDE's kdeglobals, GTK's settings.ini
        std::optional<QString> gnomeEnableAnimations;  // output of gsettings, when it answered
    };

    // The value now. The first call starts following the desktop (main thread, with a Qt
    // application); until gsettings answers, the files alone decide.
    static bool isOn();
    // Fixes the value and stops following the desktop (tests, the gallery).
    static void set(bool on);
    // Follows the desktop whose settings live under `configHome`, asking GNOME's setting of the
    // `gsettings` program (none when empty). Replaces what was followed or set before.
    static void followDesktop(const QString& configHome, const QString& gsettings);

    // On when any source says animations are off: GNOME's enable-animations false, KDE's
    // AnimationDurationFactor 0, or GTK's gtk-enable-animations false.
    static bool fromDesktop(const DesktopSources& sources);
};

}  // namespace harlune::ui

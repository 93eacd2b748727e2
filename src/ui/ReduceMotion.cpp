/*
 * Decides whether animations are to be left out and keeps the answer for the whole process. The
 * first isOn() asks gsettings, then the KDE and GTK settings files, and puts the result in
 * stored(). set() writes the same value, so after it isOn() does not ask the desktop, and a later
 * change on the desktop is not noticed.
 */
#include "ui/ReduceMotion.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace harlune::ui {

namespace {

std::optional<bool>& stored() {
    static std::optional<bool> value;
    return value;
}

// "false", or a number that is 0 (KDE's duration factor, GTK's 0 for false).
bool iniSaysNoAnimations(const QString& path, const QString& key) {
    if (!QFile::exists(path)) return false;
    const QSettings settings(path, QSettings::IniFormat);
    const QString value = settings.value(key).toString().trimmed().toLower();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    // A missing key is neither "false" nor a number, so it counts as animations on. "0.0" matches
    // as zero, "0.5" does not.
    return value == QStringLiteral("false") || (isNumber && number == 0);
}

}  // namespace

bool ReduceMotion::isOn() {
    if (!stored()) stored() = fromDesktop(currentDesktop());
    return *stored();
}

void ReduceMotion::set(bool on) {
    stored() = on;
}

bool ReduceMotion::fromDesktop(const DesktopSources& sources) {
    // The output of gsettings ends with a line break, which would defeat the comparison without
    // trimmed().
    if (sources.gnomeEnableAnimations && sources.gnomeEnableAnimations->trimmed() == QStringLiteral("false")) {
        return true;
    }
    const QDir config(sources.configHome);
    if (iniSaysNoAnimations(config.filePath("kdeglobals"), "KDE/AnimationDurationFactor")) return true;
    for (const char* gtk : {"gtk-3.0/settings.ini", "gtk-4.0/settings.ini"}) {
        if (iniSaysNoAnimations(config.filePath(gtk), "Settings/gtk-enable-animations")) return true;
    }
    return false;
}

ReduceMotion::DesktopSources ReduceMotion::currentDesktop() {
    DesktopSources sources{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), std::nullopt};
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    if (gsettings.isEmpty()) return sources;
    QProcess process;
    process.start(gsettings, {"get", "org.gnome.desktop.interface", "enable-animations"});
    // Blocks the caller for up to a second. On a timeout, a crash or an error code the GNOME value
    // stays unset, and the files alone decide.
    if (process.waitForFinished(1000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        sources.gnomeEnableAnimations = QString::fromUtf8(process.readAllStandardOutput());
    } else {
        process.kill();
        process.waitForFinished(100);
    }
    return sources;
}

}  // namespace harlune::ui

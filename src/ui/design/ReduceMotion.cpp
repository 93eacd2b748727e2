#include "ui/design/ReduceMotion.h"

#include <sys/prctl.h>

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace harlune::ui {

namespace {

// A helper that outlived a program killed outright would run on for nothing, the monitor for good:
// the kernel ends it with the program. (The thread that starts it, the main one, lives as long.)
void endsWithTheProgram(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

constexpr const char* gnomeSchema = "org.gnome.desktop.interface";
constexpr const char* gnomeKey = "enable-animations";

// "false", or a number that is 0 (KDE's duration factor, GTK's 0 for false).
bool iniSaysNoAnimations(const QString& path, const QString& key) {
    if (!QFile::exists(path)) return false;
    const QSettings settings(path, QSettings::IniFormat);
    const QString value = settings.value(key).toString().trimmed().toLower();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    return value == QStringLiteral("false") || (isNumber && number == 0);
}

// The files the desktop keeps the preference in, below its configuration folder, and their keys.
struct SettingFile {
    const char* path;
    const char* key;
};
constexpr SettingFile settingFiles[] = {
    {"kdeglobals", "KDE/AnimationDurationFactor"},
    {"gtk-3.0/settings.ini", "Settings/gtk-enable-animations"},
    {"gtk-4.0/settings.ini", "Settings/gtk-enable-animations"},
};

// Follows the desktop's preference: a watch on the setting files and their folders (editors and
// settings daemons often replace a file, which ends a watch on the file itself), one background
// `gsettings get` for the value at start and a long-running `gsettings monitor` for its changes.
class DesktopMotionSetting : public QObject {
public:
    DesktopMotionSetting(const QString& configHome, const QString& gsettings) : QObject(qApp), configHome_(configHome) {
        connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &DesktopMotionSetting::reread);
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &DesktopMotionSetting::reread);
        reread();
        if (gsettings.isEmpty()) return;

        get_ = new QProcess(this);
        get_->setStandardErrorFile(QProcess::nullDevice());
        endsWithTheProgram(*get_);
        connect(get_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
            // A change the monitor reported meanwhile is newer than this answer.
            if (status == QProcess::NormalExit && exitCode == 0 && !monitored_) {
                gnome_ = QString::fromUtf8(get_->readAllStandardOutput());
                update();
            }
        });
        get_->start(gsettings, {"get", gnomeSchema, gnomeKey});

        monitor_ = new QProcess(this);
        monitor_->setStandardErrorFile(QProcess::nullDevice());
        endsWithTheProgram(*monitor_);
        connect(monitor_, &QProcess::readyReadStandardOutput, this, [this] {
            // Lines like "enable-animations: false"; the last complete one is the value now.
            while (monitor_->canReadLine()) {
                const QString line = QString::fromUtf8(monitor_->readLine()).trimmed();
                const QString prefix = QString::fromLatin1(gnomeKey) + QLatin1Char(':');
                if (!line.startsWith(prefix)) continue;
                gnome_ = line.mid(prefix.size()).trimmed();
                monitored_ = true;
            }
            update();
        });
        monitor_->start(gsettings, {"monitor", gnomeSchema, gnomeKey});
    }

    ~DesktopMotionSetting() override {
        for (QProcess* process : {get_, monitor_}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(1000);
            }
        }
    }

    bool value() const { return value_; }

private:
    void reread() {
        // Watch what exists now: a file may have been created, or replaced by a new one, which
        // ended the watch on the old one.
        const QDir config(configHome_);
        const QStringList watched = watcher_.files() + watcher_.directories();
        QStringList missing;
        for (const SettingFile& file : settingFiles) {
            const QString path = config.filePath(file.path);
            for (const QString& candidate : {QFileInfo(path).path(), path}) {
                if (QFileInfo::exists(candidate) && !watched.contains(candidate) && !missing.contains(candidate)) {
                    missing << candidate;
                }
            }
        }
        if (!missing.isEmpty()) watcher_.addPaths(missing);
        update();
    }

    void update() { value_ = ReduceMotion::fromDesktop({configHome_, gnome_}); }

    QString configHome_;
    std::optional<QString> gnome_;
    bool monitored_ = false;  // the monitor reported a change
    bool value_ = false;
    QFileSystemWatcher watcher_;
    QProcess* get_ = nullptr;
    QProcess* monitor_ = nullptr;
};

struct State {
    std::optional<bool> fixed;
    QPointer<DesktopMotionSetting> desktop;
};

State& state() {
    static State value;
    return value;
}

}  // namespace

bool ReduceMotion::isOn() {
    State& s = state();
    if (s.fixed) return *s.fixed;
    if (!s.desktop) {
        if (!qApp) return false;
        followDesktop(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                      QStandardPaths::findExecutable("gsettings"));
    }
    return s.desktop->value();
}

void ReduceMotion::set(bool on) {
    State& s = state();
    delete s.desktop;
    s.fixed = on;
}

void ReduceMotion::followDesktop(const QString& configHome, const QString& gsettings) {
    State& s = state();
    delete s.desktop;
    s.fixed.reset();
    s.desktop = new DesktopMotionSetting(configHome, gsettings);
}

bool ReduceMotion::fromDesktop(const DesktopSources& sources) {
    if (sources.gnomeEnableAnimations && sources.gnomeEnableAnimations->trimmed() == QStringLiteral("false")) {
        return true;
    }
    const QDir config(sources.configHome);
    for (const SettingFile& file : settingFiles) {
        if (iniSaysNoAnimations(config.filePath(file.path), file.key)) return true;
    }
    return false;
}

}  // namespace harlune::ui

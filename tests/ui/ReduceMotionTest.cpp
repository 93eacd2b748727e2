/*
 * Checks how the reduced-motion setting is decided from a configuration folder and an optional
 * GNOME answer. Both are handed in by the test, so the settings of the machine it runs on play no
 * part. Each case gets at most one settings file, written into a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/ReduceMotion.h"

using namespace harlune::ui;

namespace {

// Creates the parent folders first, since a path such as gtk-3.0/settings.ini needs one. A failed
// ASSERT leaves only this function; the caller still goes on to its own check.
void write(const QDir& dir, const QString& path, const QByteArray& text) {
    dir.mkpath(QFileInfo(dir.filePath(path)).path());
    QFile file(dir.filePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(ReduceMotion, ReadsTheDesktopsSettingAndIsOffWhereThereIsNone) {
    struct Case {
        const char* name;
        QString file;
        QByteArray text;
        std::optional<QString> gnome;
        bool expected;
    };
    // The GNOME answers end in a line break, which must not disturb the reading. For KDE only a
    // factor of 0 counts: 0.5 still animates.
    const std::vector<Case> cases{
        {"nothing configured", "", "", std::nullopt, false},
        {"GNOME animations off", "", "", QString("false\n"), true},
        {"GNOME animations on", "", "", QString("true\n"), false},
        {"KDE instant animations", "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n", std::nullopt, true},
        {"KDE slow animations", "kdeglobals", "[KDE]\nAnimationDurationFactor=0.5\n", std::nullopt, false},
        {"GTK 3 off", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n", std::nullopt, true},
        {"GTK 4 off as 0", "gtk-4.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n", std::nullopt, true},
        {"GTK on", "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        if (!c.file.isEmpty()) write(QDir(config.path()), c.file, c.text);
        EXPECT_EQ(ReduceMotion::fromDesktop({config.path(), c.gnome}), c.expected) << c.name;
    }
}

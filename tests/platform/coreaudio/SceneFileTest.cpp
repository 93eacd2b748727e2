#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/SceneFile.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::platform {
namespace {

namespace fs = std::filesystem;
using harlune::testsupport::writeFile;

// The permission is asked of the scene file at every tap, which reads the file only when it
// changed: a second tap on an unchanged scene reads nothing, and every kind of change is read at
// the next tap (a change of length; the same length with another modification time; another file
// renamed over it).
TEST(SceneFileTest, ATapReadsTheSceneOnlyWhenTheFileChanged) {
    harlune::testsupport::TemporaryFolder folder;
    const fs::path path = folder.path() / "scene.json";
    writeFile(path, R"({"capturePermission": false})");
    int reads = 0;
    SceneFile file(path, {}, [&reads](const fs::path& named, std::string& error) {
        ++reads;
        return AudioScene::load(named, error);
    });
    AudioSystem audio;
    audio.addDevice({.uid = "speakers"});
    const AudioObjectID player = audio.addProcess({.pid = 501});
    audio.setCapturePermissionSource([&file]() -> std::optional<bool> {
        const auto scene = file.current();
        if (!scene) return std::nullopt;
        return scene->capturePermission;
    });
    const auto tap = [&] {
        AudioObjectID made = 0;
        return audio.createProcessTap(TapDescription::stereoMixdown({player}), &made);
    };
    EXPECT_EQ(tap(), status::permissionDenied);
    EXPECT_EQ(reads, 1);

    const auto anHourAgo = fs::last_write_time(path) - std::chrono::hours(1);
    const struct {
        const char* change;
        std::function<void()> make;
        OSStatus created;
        int reads;  // in all, after it
    } rows[] = {
        {"none", [] {}, status::permissionDenied, 1},
        {"granted: another length", [&] { writeFile(path, R"({"capturePermission": true})"); }, status::ok, 2},
        {"withdrawn in as many bytes, modified an hour ago",
         [&] {
             writeFile(path, R"({"capturePermission":false})");
             fs::last_write_time(path, anHourAgo);
         },
         status::permissionDenied, 3},
        {"granted in another file of that length and time, renamed over it",
         [&] {
             writeFile(folder.path() / "next.json", R"({"capturePermission":true })");
             fs::last_write_time(folder.path() / "next.json", anHourAgo);
             fs::rename(folder.path() / "next.json", path);
         },
         status::ok, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        row.make();
        EXPECT_EQ(tap(), row.created);
        EXPECT_EQ(reads, row.reads);
        EXPECT_EQ(tap(), row.created);
        EXPECT_EQ(reads, row.reads) << "a second tap reads nothing";
    }
}

}  // namespace
}  // namespace harlune::platform

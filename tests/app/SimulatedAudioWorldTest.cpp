#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/SimulatedAudioWorld.h"
#include "diagnostics/CapturingDiagnosticsSink.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"

namespace harlune::app {
namespace {

namespace fs = std::filesystem;
using harlune::testsupport::writeFile;
using namespace harlune::platform;

// A scene file that cannot be read when a tap asks it for the permission leaves the permission as
// it was, and is said on standard error and in the diagnostics log, naming the file and the fault:
// once for each distinct fault, and again for a fault that comes back after the scene was read whole.
TEST(SimulatedAudioWorldTest, ASceneThatCannotBeReadWhileRunningIsSaidOncePerFault) {
    harlune::testsupport::TemporaryFolder folder;
    const fs::path path = folder.path() / "scene.json";
    const std::string refused = R"({"devices": [{"uid": "speakers"}], "processes": [{"pid": 501}],)"
                                R"( "plugInFolder": ".", "capturePermission": false})";
    writeFile(path, refused);
    std::string error;
    const auto scene = AudioScene::load(path, error);
    ASSERT_TRUE(scene) << error;
    ManualLoop loop;
    SimulatedAudioWorld world(*scene, path, loop);
    CapturingConsoleSink console;
    CapturingDiagnosticsSink log;

    const std::string strayComma = R"({"capturePermission": true,})";
    const std::string strayCommaSaid =
        "Harlune: the audio scene could not be read again: " + path.string() +
        ": [json.exception.parse_error.101] parse error at line 1, column 28: syntax error while parsing object key - "
        "unexpected '}'; expected string literal; the capture permission stays as it was";
    const std::string outOfRangeSaid = "Harlune: the audio scene could not be read again: " + path.string() +
                                       ": devices[0].bufferFrameSize: expected a whole number from 1 to 65536; the "
                                       "capture permission stays as it was";
    // Each file is written with its own modification time, so that it counts as changed however
    // fast the rows follow each other.
    auto modified = fs::last_write_time(path);
    const auto write = [&](const std::string& text) {
        writeFile(path, text);
        fs::last_write_time(path, modified -= std::chrono::minutes(1));
    };
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> said;
    } rows[] = {
        {"a stray comma", strayComma, {strayCommaSaid}},
        {"the same stray comma written again", strayComma, {}},
        {"a value out of range",
         R"({"devices": [{"uid": "a", "bufferFrameSize": 0}], "capturePermission": true})",
         {outOfRangeSaid}},
        {"the stray comma once more", strayComma, {}},
        {"the scene read whole", refused, {}},
        {"the stray comma after a whole read", strayComma, {strayCommaSaid}},
    };
    const AudioObjectID player = *world.audio().processObject(501);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.text);
        for (int tap = 0; tap < 2; ++tap) {
            AudioObjectID made = 0;
            EXPECT_EQ(world.audio().createProcessTap(TapDescription::stereoMixdown({player}), &made),
                      status::permissionDenied);
        }
        EXPECT_EQ(console.lines(), row.said);
        std::vector<std::string> logged;
        for (const auto& entry : log.entries()) {
            EXPECT_EQ(entry.event, "scene_unreadable");
            EXPECT_EQ(entry.severity, DiagnosticsSeverity::warning);
            logged.push_back(entry.message);
        }
        EXPECT_EQ(logged, row.said);
        console.clear();
        log.clear();
    }
}

}  // namespace
}  // namespace harlune::app

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/support/ProgramEnvironment.h"
#include "app/support/RunningProgram.h"
#include "platform/coreaudio/WavFile.h"
#include "platform/foundation/FileContents.h"

using harlune::app::testsupport::eventually;
using harlune::app::testsupport::Program;
using harlune::app::testsupport::ProgramEnvironment;
namespace fs = std::filesystem;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string logText(const ProgramEnvironment& world) {
    const fs::path log = world.diagnosticsLog();
    return fs::is_regular_file(fs::symlink_status(log)) ? harlune::testsupport::readFile(log) : std::string();
}

// Files of the program may grow to this many bytes; set in the program's process only.
constexpr rlim_t fileSizeLimit = rlim_t(1) << 20;

// Under a limit of the size of files (`ulimit -f`), a recording that reaches it ends as on a full
// disk: the program runs on and quits when asked, the file ends at the last whole frame (3
// channels, so the room ends part way through one) with its header's sizes saying so, and
// standard error and the log say once which recording stopped.
TEST(ProgramFilesTest, ARecordingThatReachesTheFileSizeLimitEndsAtAWholeFrameAndTheProgramRunsOn) {
    ProgramEnvironment world;
    const fs::path scene = world.folder.path() / "scene.json";
    harlune::testsupport::writeFile(
        scene, R"({"devices": [{"uid": "dock", "outputStreams": [2, 1], "wav": "dock.wav"}],)"
               R"( "processes": [{"pid": 9, "output": "dock", "playing": true,)"
               R"( "signal": {"type": "sine", "left": 441, "right": 882, "amplitude": 0.5}}]})");
    const fs::path wavPath = world.folder.path() / "dock.wav";
    QProcessEnvironment environment = world.environment;
    environment.insert("HARLUNE_SCENE", QString::fromStdString(scene.string()));
    Program program(environment, world.folder.path(), [] {
        const struct rlimit limit {fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const std::string line =
        "Harlune: stopped writing the WAV file " + wavPath.string() + ": " + std::strerror(EFBIG) + "\n";
    std::string errors;
    const auto said = [&] {
        errors += program.errors();
        return errors.find(line) != std::string::npos && logText(world).find("recording_not_written") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return said() || !program.running(); })) << errors;
    ASSERT_TRUE(program.running()) << "ended by the limit, with status " << program.process.exitCode() << ": " << errors;
    ASSERT_TRUE(said()) << errors;
    EXPECT_EQ(program.quit(), 0) << errors;
    errors += program.errors();

    EXPECT_EQ(occurrences(errors, "Harlune: stopped writing"), 1u) << errors;
    EXPECT_EQ(occurrences(logText(world), "\"recording_not_written\""), 1u) << logText(world);
    const auto wav = harlune::platform::testsupport::WavFile::read(wavPath);
    ASSERT_TRUE(wav);
    const auto size = fs::file_size(wavPath);
    constexpr std::uint64_t frameBytes = 3 * sizeof(float);
    EXPECT_EQ(wav->channels, 3);
    EXPECT_EQ(wav->riffSize + 8, size);
    EXPECT_EQ(wav->dataOffset + wav->dataSize, size) << "the header's sizes are those of what was written";
    EXPECT_EQ(wav->dataSize % frameBytes, 0u) << "whole frames";
    EXPECT_GT(size + frameBytes, fileSizeLimit) << "it ran up to the limit";
}

// A named pipe at the diagnostics log's name, which nobody reads, is replaced by a new log as any
// path that cannot be appended to: the log's thread does not wait on it, the session is logged,
// and at quit what is left is written.
TEST(ProgramFilesTest, ANamedPipeAtTheLogsNameIsReplacedAndTheSessionLogged) {
    ProgramEnvironment world;
    fs::create_directories(world.diagnosticsLog().parent_path());
    ASSERT_EQ(::mkfifo(world.diagnosticsLog().c_str(), 0600), 0);
    Program program(world.environment, world.folder.path());
    ASSERT_TRUE(eventually([&] { return logText(world).find("\"pipeline_ready\"") != std::string::npos; }))
        << program.errors();
    EXPECT_EQ(program.quit(), 0) << program.errors();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(world.diagnosticsLog())));
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/defaults/FileUserDefaults.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::readFile;
using harlune::testsupport::TemporaryFolder;
using harlune::testsupport::writeFile;

namespace {

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const char* const plistWithInteger = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>count</key><integer>7</integer><key>name</key><string>old</string></dict></plist>
)";

}  // namespace

TEST(FileUserDefaults, KeepsTypedValuesAcrossInstancesAndEntriesOfOtherTypes) {
    TemporaryFolder tmp;
    const auto folder = tmp.path() / "config" / "harlune";  // made on the first write
    std::filesystem::create_directories(folder);
    writeFile(folder / "org.example.plist", plistWithInteger);
    {
        FileUserDefaults defaults("org.example", folder);
        EXPECT_EQ(defaults.string("name"), "old");
        EXPECT_EQ(defaults.value("count"), std::nullopt);
        defaults.set("name", "<&> \"naïve\"");
        defaults.set("flag", false);
        defaults.set("bytes", DefaultsData{0, 0xff, '<', 0});
        defaults.set("gone", "soon");
        defaults.remove("gone");
    }
    FileUserDefaults reloaded("org.example", folder);
    EXPECT_EQ(reloaded.string("name"), "<&> \"naïve\"");
    EXPECT_EQ(reloaded.boolean("flag"), false);
    EXPECT_EQ(reloaded.string("flag"), std::nullopt);
    EXPECT_EQ(reloaded.data("bytes"), (DefaultsData{0, 0xff, '<', 0}));
    EXPECT_EQ(reloaded.value("gone"), std::nullopt);
    EXPECT_NE(readFile(reloaded.file()).find("<integer>7</integer>"), std::string::npos);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"org.example.plist"}) << "no temporary file left behind";

    EXPECT_THROW(FileUserDefaults("../escape", folder), std::invalid_argument);
}

TEST(FileUserDefaults, UnreadableFileIsKeptAsideAndNeverOverwritten) {
    TemporaryFolder tmp;
    const auto file = tmp.path() / "org.example.plist";
    const std::string unreadable[] = {
        "not a property list",
        "",
        R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)",
    };
    for (const auto& bytes : unreadable) {
        writeFile(file, bytes);
        FileUserDefaults defaults("org.example", tmp.path());
        EXPECT_EQ(defaults.value("anything"), std::nullopt);
        defaults.set("fresh", true);
        EXPECT_EQ(FileUserDefaults("org.example", tmp.path()).boolean("fresh"), true);
    }
    // Each bad file has its own name; none replaced another.
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"org.example.plist", "org.example.plist.unreadable",
                                                             "org.example.plist.unreadable-2",
                                                             "org.example.plist.unreadable-3"}));
    EXPECT_EQ(readFile(tmp.path() / "org.example.plist.unreadable"), unreadable[0]);
    EXPECT_EQ(readFile(tmp.path() / "org.example.plist.unreadable-2"), unreadable[1]);
    EXPECT_EQ(readFile(tmp.path() / "org.example.plist.unreadable-3"), unreadable[2]);
}

namespace {
// One complete payload as the child writes it: `size` bytes, all equal.
void expectCompletePayload(const std::filesystem::path& folder, std::size_t size) {
    FileUserDefaults reloaded("org.example", folder);
    const auto payload = reloaded.data("payload");
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->size(), size);
    EXPECT_EQ(std::count(payload->begin(), payload->end(), payload->front()), std::ptrdiff_t(size));
    ASSERT_FALSE(std::filesystem::exists(folder / "org.example.plist.unreadable"));
}
}  // namespace

// A child process rewrites one large value in a loop. Whenever another process reads the file,
// and after the child is killed at an arbitrary moment, the file must load and hold one complete
// value, old or new, never a torn one.
TEST(FileUserDefaults, ProcessKilledWhileWritingLeavesALoadableFile) {
    TemporaryFolder tmp;
    constexpr std::size_t size = 256 * 1024;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            FileUserDefaults defaults("org.example", tmp.path());
            for (unsigned n = 1;; ++n) {
                defaults.set("payload", DefaultsData(size, std::uint8_t(n)));
                if (n == 2) (void)!::write(ready[1], "x", 1);  // complete writes are behind us
            }
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        for (int read = 0; read < 20 && !::testing::Test::HasFailure(); ++read) expectCompletePayload(tmp.path(), size);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        expectCompletePayload(tmp.path(), size);
        if (::testing::Test::HasFailure()) return;
    }
}

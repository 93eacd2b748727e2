#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileContents.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// What a path the user names may hold besides a file: none of it blocks, runs on without end or
// reads as a file.
TEST(RegularFileTest, OnlyARegularFileWithinTheLimitIsRead) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "file";
    harlune::testsupport::writeFile(file, "0123456789");
    fs::create_symlink(file, folder.path() / "link-to-file");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder.path() / "folder");
    fs::create_symlink("/dev/zero", folder.path() / "zero");
    harlune::testsupport::writeFile(folder.path() / "eleven", "01234567890");
    // Larger than the limit without a byte written: refused by its size, not by reading it.
    ASSERT_EQ(::truncate((folder.path() / "eleven").c_str(), 1 << 30), 0);

    struct Row {
        const char* name;
        std::optional<std::string> bytes;
        const char* why;
    };
    const std::vector<Row> rows{
        {"file", "0123456789", ""},
        {"link-to-file", "0123456789", ""},
        {"fifo", std::nullopt, "a named pipe, not a file"},
        {"folder", std::nullopt, "a folder, not a file"},
        {"zero", std::nullopt, "a device, not a file"},
        {"eleven", std::nullopt, "larger than 10 bytes"},
        {"missing", std::nullopt, "No such file or directory"},
    };
    for (const auto& row : rows) {
        std::string why;
        EXPECT_EQ(readRegularFile(folder.path() / row.name, 10, why), row.bytes) << row.name;
        EXPECT_EQ(why, row.why) << row.name;
    }
    EXPECT_EQ(byteLimitText(16 << 20), "16 MiB");
    EXPECT_EQ(byteLimitText(64 << 10), "64 KiB");
}

// A link planted where the file goes is replaced, and what it named is left as it was.
TEST(RegularFileTest, ReplacingAFileReplacesALinkItselfAndLeavesNothingBehindOnFailure) {
    TemporaryFolder folder;
    const fs::path victim = folder.path() / "victim";
    harlune::testsupport::writeFile(victim, "theirs");
    const fs::path path = folder.path() / "entry";
    fs::create_symlink(victim, path);

    std::string why;
    ASSERT_TRUE(replaceFile(path, "ours", why)) << why;
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(harlune::testsupport::readFile(path), "ours");
    EXPECT_EQ(harlune::testsupport::readFile(victim), "theirs");
    EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    fs::create_directory(folder.path() / "taken");
    EXPECT_FALSE(replaceFile(folder.path() / "taken", "ours", why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3)
        << "no temporary file is left";
}

}  // namespace

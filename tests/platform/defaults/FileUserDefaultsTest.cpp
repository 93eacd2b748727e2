#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/defaults/FileUserDefaults.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/NestedPropertyLists.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::nestedXmlInfo;
using harlune::testsupport::readFile;
using harlune::testsupport::referenceFilledInfo;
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

// The deep files crashed the store: 30,000 nested arrays at the first write, 180,000 unclosed ones
// while loading, so that every launch crashed again.
TEST(FileUserDefaults, UnreadableFileIsKeptAsideAndNeverOverwritten) {
    TemporaryFolder tmp;
    const auto file = tmp.path() / "org.example.plist";
    const std::string unreadable[] = {
        "not a property list",
        "",
        R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)",
        nestedXmlInfo(30000),
        nestedXmlInfo(180000, false),
    };
    std::vector<std::string> names{"org.example.plist"};
    for (const auto& bytes : unreadable) {
        writeFile(file, bytes);
        FileUserDefaults defaults("org.example", tmp.path());
        EXPECT_EQ(defaults.value("CFBundleVersion"), std::nullopt);
        EXPECT_TRUE(defaults.set("fresh", true));
        EXPECT_EQ(FileUserDefaults("org.example", tmp.path()).boolean("fresh"), true);
        // Each bad file has its own name; none replaced another.
        auto aside = file;
        aside += names.size() == 1 ? ".unreadable" : ".unreadable-" + std::to_string(names.size());
        EXPECT_EQ(readFile(aside), bytes);
        names.push_back(aside.filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesIn(tmp.path()), names);
}

// Anything but a regular file within the limit at the file's place is put aside like a file that
// does not parse, read neither to its end nor at all, so that a named pipe holds up no start and a
// link to a device does not fill the memory.
TEST(FileUserDefaults, WhatIsNoRegularFileWithinTheLimitIsPutAsideWithoutBeingRead) {
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> rows{
        {"a named pipe", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device that never ends", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
        {"a folder", [](const auto& file) { std::filesystem::create_directory(file); }},
        {"a file of 64 MiB", [](const auto& file) {
             writeFile(file, plistWithInteger);
             std::filesystem::resize_file(file, std::size_t(64) << 20);
         }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        TemporaryFolder tmp;
        const auto file = tmp.path() / "org.example.plist";
        plant(file);
        const auto planted = std::filesystem::symlink_status(file).type();
        FileUserDefaults defaults("org.example", tmp.path());
        EXPECT_EQ(defaults.string("name"), std::nullopt);
        auto aside = file;
        aside += ".unreadable";
        EXPECT_EQ(std::filesystem::symlink_status(aside).type(), planted) << "kept aside as it was";
        EXPECT_TRUE(defaults.set("fresh", true));
        EXPECT_EQ(FileUserDefaults("org.example", tmp.path()).boolean("fresh"), true);
    }
}

// What the store refuses changes nothing, in memory or on disk: a text it would store cut short
// at a NUL, and a value that would make a file the store then could not read.
TEST(FileUserDefaults, RefusesWhatItCouldNotReadBackAndKeepsThePreviousValue) {
    TemporaryFolder tmp;
    FileUserDefaults defaults("org.example", tmp.path());
    ASSERT_TRUE(defaults.set("name", "before"));
    ASSERT_TRUE(defaults.set("bytes", DefaultsData{1}));
    const auto before = readFile(defaults.file());

    const std::string withNul("a\0b", 3);
    EXPECT_FALSE(defaults.set("name", withNul));
    EXPECT_FALSE(defaults.set(withNul, "x"));
    EXPECT_FALSE(defaults.set("bytes", DefaultsData(PropertyListLimits::maxBytes)));
    EXPECT_FALSE(defaults.set("new", DefaultsData(PropertyListLimits::maxBytes)));
    defaults.remove("name" + std::string(1, '\0'));  // would remove "name" if cut short

    EXPECT_EQ(readFile(defaults.file()), before);
    const FileUserDefaults reloaded("org.example", tmp.path());
    for (const UserDefaults* store : {static_cast<const UserDefaults*>(&defaults), static_cast<const UserDefaults*>(&reloaded)}) {
        EXPECT_EQ(store->string("name"), "before");
        EXPECT_EQ(store->data("bytes"), DefaultsData{1});
        EXPECT_EQ(store->value("new"), std::nullopt);
        EXPECT_EQ(store->value("a"), std::nullopt);
        EXPECT_EQ(store->value("name" + std::string(1, '\0')), std::nullopt);
    }
    EXPECT_TRUE(defaults.set("name", "a\tb\r\n<&>"));  // other control characters are kept
    EXPECT_EQ(FileUserDefaults("org.example", tmp.path()).string("name"), "a\tb\r\n<&>");
}

// libplist's reader takes time quadratic in the character references of one text: a settings file
// of 4 MiB of "&lt;" would hold up the start for about 32 s, one of 8 MiB for three minutes. Such a
// file is put aside as unreadable before libplist is given it.
TEST(FileUserDefaults, AFileOfReferencesIsPutAsideUnread) {
    for (const std::size_t size : {std::size_t(4) << 20, PropertyListLimits::maxBytes}) {
        SCOPED_TRACE(size);
        TemporaryFolder tmp;
        const auto bytes = referenceFilledInfo(size);
        ASSERT_EQ(bytes.size(), size);
        writeFile(tmp.path() / "org.example.plist", bytes);
        EXPECT_FALSE(isWithinPropertyListLimits(bytes)) << "refused before libplist";
        const FileUserDefaults defaults("org.example", tmp.path());
        EXPECT_EQ(defaults.value("CFBundleVersion"), std::nullopt);
        EXPECT_EQ(readFile(tmp.path() / "org.example.plist.unreadable"), bytes);
    }
}

// What the store writes reads back: data of a few hundred KiB, texts with references. A text whose
// references would take the file past the limit is refused, not written.
TEST(FileUserDefaults, TextsWithReferencesAreKeptWithinTheLimit) {
    TemporaryFolder tmp;
    FileUserDefaults defaults("org.example", tmp.path());
    const DefaultsData states(300 * 1024, 0x5A);
    const std::string uid = "<Dock & \"Desk\">";
    const std::string manyReferences(5000, '<');
    ASSERT_TRUE(defaults.set("org.fenwold.harlune.appStates", states));
    ASSERT_TRUE(defaults.set("uid", uid));
    ASSERT_TRUE(defaults.set("many", manyReferences));
    EXPECT_FALSE(defaults.set("tooMany", std::string(20000, '<')));
    const FileUserDefaults reloaded("org.example", tmp.path());
    EXPECT_EQ(reloaded.data("org.fenwold.harlune.appStates"), states);
    EXPECT_EQ(reloaded.string("uid"), uid);
    EXPECT_EQ(reloaded.string("many"), manyReferences);
    EXPECT_EQ(reloaded.value("tooMany"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "org.example.plist.unreadable"));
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
        // The child writes settings, which allocates: safe only in the child of a process with no
        // other thread, which could have held a lock at the fork.
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}), 1);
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

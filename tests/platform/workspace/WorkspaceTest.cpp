/*
 * Fills a Workspace by hand and checks what it answers when asked by pid, bundle identifier or
 * path. Each test builds its own Workspace, so nothing carries over between them. Lookups that
 * find nothing are expected to come back empty rather than fail.
 */
#include <gtest/gtest.h>

#include "platform/workspace/Workspace.h"

namespace harlune::platform {
namespace {

TEST(WorkspaceTest, FindsRunningApplicationsByPidAndBundleIdentifier) {
    Workspace workspace;
    workspace.addRunningApplication({.pid = 501, .bundleID = "com.example.Player", .name = "Player"});
    // Shares its bundle identifier with pid 501, so the lookup by identifier has to return both
    // processes and not just the first.
    workspace.addRunningApplication({.pid = 502, .bundleID = "com.example.Player"});
    workspace.addRunningApplication({.pid = 600, .bundleID = "com.example.Chat", .icon = ApplicationIcon{"chat.png"}});

    EXPECT_EQ(workspace.runningApplication(600)->icon, ApplicationIcon{"chat.png"});
    EXPECT_EQ(workspace.runningApplications("com.example.Player").size(), 2u);
    // A snapshot of the running applications is shared while nothing changes and keeps what it
    // held when an application exits or launches.
    const auto before = workspace.runningApplications();
    EXPECT_EQ(workspace.runningApplications(), before);
    workspace.removeRunningApplication(501);
    EXPECT_FALSE(workspace.runningApplication(501));
    EXPECT_TRUE(workspace.runningApplications("com.example.Missing").empty());
    // ASSERT, because front() on an empty list is undefined. The old snapshot still holds 3
    // entries while a new one holds 2.
    ASSERT_EQ(before->size(), 3u);
    EXPECT_EQ(before->front().pid, 501);
    EXPECT_EQ(workspace.runningApplications()->size(), 2u);
}

TEST(WorkspaceTest, InstalledApplicationsAnswerByLocation) {
    Workspace workspace;
    workspace.addInstalledApplication({.bundleID = "com.example.Tool",
                                       .bundlePath = "/Applications/Tool.app",
                                       .info = {{"CFBundleName", "Tool"}, {"CFBundleDisplayName", 7}},
                                       .icon = ApplicationIcon{"tool.png"}});
    const auto path = workspace.applicationPath("com.example.Tool");
    // Stops the test on failure, since the lines below dereference path.
    ASSERT_EQ(path, "/Applications/Tool.app");
    EXPECT_EQ(workspace.infoDictionary(*path)->at("CFBundleName"), "Tool");
    // The display name was stored as the number 7. Values keep their type, so a reader has to
    // check is_string() before using one as text.
    EXPECT_FALSE(workspace.infoDictionary(*path)->at("CFBundleDisplayName").is_string());
    EXPECT_TRUE(workspace.localizedInfoDictionary(*path)->empty());
    EXPECT_EQ(workspace.iconForFile(*path), ApplicationIcon{"tool.png"});
    EXPECT_FALSE(workspace.iconForFile("/Applications/Other.app"));
    EXPECT_FALSE(workspace.applicationPath("com.example.Other"));
}

}  // namespace
}  // namespace harlune::platform

/*
 * Checks which application a process is attributed to, given a snapshot of running applications
 * and a function that names the responsible pid. An identifier that already belongs to a running
 * application, directly or after its helper suffix is removed, settles the matter without
 * attribution. Otherwise the answered pid must be another process that is a running application
 * with an identifier; if not, the result is empty.
 */
#include <gtest/gtest.h>

#include <map>

#include "pipeline/ProcessAttribution.h"
#include "platform/workspace/Workspace.h"

namespace harlune {
namespace {

using ResponsibleApp = ProcessAttribution::ResponsibleApp;

TEST(ProcessAttribution, NamesADifferentRunningApplicationWithAnIdentifierOrNothing) {
    platform::Workspace workspace;
    workspace.addRunningApplication({.pid = 100, .bundleID = "com.example.Player"});
    workspace.addRunningApplication({.pid = 200, .bundleID = "com.chat.app"});
    workspace.addRunningApplication({.pid = 300, .bundleID = ""});
    // What the system answers for each asking pid.
    const std::map<std::int32_t, std::int32_t> answers{
        {501, 200}, {502, 200}, {503, 0}, {504, -1}, {505, 505}, {506, 300}, {507, 999}, {508, 100}, {509, 200},
    };
    const ProcessAttribution attribution(workspace.runningApplications(), [&](std::int32_t pid) {
        // A pid missing from the table is answered with itself, which means nobody else is
        // responsible.
        auto found = answers.find(pid);
        return found == answers.end() ? pid : found->second;
    });

    struct Case {
        const char* what;
        std::string bundleID;
        std::int32_t pid;
        std::optional<ResponsibleApp> expected;
    };
    // For pid 501 the table names 200, yet the result is empty, because "com.example.Player" is
    // running and the helper belongs to it. Pid 508 has an identifier that matches no running
    // application, so its answer, 100, is used.
    const Case cases[] = {
        {"an app running under its own identifier wins", "com.example.Player.helper", 501, std::nullopt},
        {"...also for the exact identifier", "com.chat.app", 509, std::nullopt},
        {"no identifier: the responsible app", "", 502, ResponsibleApp{200, "com.chat.app"}},
        {"a helper of an app not running under its identifier", "com.vendor.service", 508,
         ResponsibleApp{100, "com.example.Player"}},
        {"answer 0", "", 503, std::nullopt},
        {"negative answer", "", 504, std::nullopt},
        {"answer equal to the pid", "", 505, std::nullopt},
        {"responsible app without identifier", "", 506, std::nullopt},
        {"responsible pid not a running app", "", 507, std::nullopt},
        {"pid 0 is never asked", "", 0, std::nullopt},
        {"negative pid is never asked", "", -5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(attribution.responsibleApp(c.bundleID, c.pid), c.expected) << c.what;
}

TEST(ProcessAttribution, WithoutAResponsibleProcessQueryNothingIsAttributed) {
    platform::Workspace workspace;
    workspace.addRunningApplication({.pid = 200, .bundleID = "com.chat.app"});
    // With a null query, even an empty identifier and a valid pid give no result.
    const ProcessAttribution attribution(workspace.runningApplications(), nullptr);
    EXPECT_EQ(attribution.responsibleApp("", 501), std::nullopt);
    EXPECT_EQ(attribution.responsibleApp(501), std::nullopt);
}

}  // namespace
}  // namespace harlune

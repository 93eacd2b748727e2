/*
 * The tests launch the app shell in a ShellWorld, build or open its status menu, trigger items by
 * title and then look at what was recorded: alerts, journal entries, stored settings and panel
 * visibility. Answers for coming alerts and the outcome of driver operations are set up first,
 * because the shell takes them up while it handles the choice. Driver items do their work later,
 * so those tests must run the loop before they look at results, while the diagnostics, login and
 * reset items act within the choice itself. Menus are built from current state, which lets a test
 * change that state and build again.
 */
#include <gtest/gtest.h>

#include "app/ShellTexts.h"
#include "app/support/ShellWorld.h"
#include "mixer/AudioDriverInstaller.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"
#include "ui/controls/PromptButton.h"
#include "ui/mixer/MixerView.h"

using namespace harlune;
using namespace harlune::app;
using namespace harlune::app::testsupport;

namespace {

using Titles = std::vector<std::string>;

// Each test gets its own shell world as a base class, so the world's members can be used by bare
// name. The tests call launch() themselves, which leaves room to set such things as driverStatus
// before the shell starts.
class StatusMenuTest : public ::testing::Test, public ShellWorld {
protected:
    // This runs before the test body and so before launch(): the shell starts with its first run
    // already behind it.
    StatusMenuTest() { completeFirstRun(); }

    // A new menu is built on each call, so the titles reflect the state at that moment and not
    // that of an earlier menu.
    Titles menuTitles() { return titles(*delegate->buildStatusMenu()); }

    // Collects checked titles depth first, in menu order: a submenu's checked entries follow the
    // entry that holds them. That is why the theme comes last in the expected lists, after the
    // three switches above it.
    std::vector<std::string> checked(const QMenu& menu) {
        std::vector<std::string> result;
        for (const QAction* action : menu.actions()) {
            if (action->isChecked()) result.push_back(action->text().toStdString());
            if (action->menu()) {
                for (const auto& inner : checked(*action->menu())) result.push_back(inner);
            }
        }
        return result;
    }

    std::vector<std::string> themeChecks() {
        // The menu is kept in a local because the Theme submenu belongs to it and must live until
        // its actions have been read.
        const auto menu = delegate->buildStatusMenu();
        return checked(*item(*menu, "Theme")->menu());
    }

    // Calling back() on an empty vector is undefined, so with no alert shown an empty Alert is
    // returned and the comparison fails in the ordinary way.
    Alert lastAlert() const { return alerts->shown.empty() ? Alert{} : alerts->shown.back(); }
};

TEST_F(StatusMenuTest, TheItemsFollowTheDriverStatus) {
    // The driver items are spliced between these two fixed parts, each of six titles. An outdated
    // driver therefore gives 6 + 2 + 6 = 14 entries, and an unavailable one gives 12, with the
    // tail directly after the separator.
    const Titles head{"Launch at Login", "Show Virtual Audio Devices", "Send Anonymous Diagnostics",
                      "Open Diagnostics Folder", "Theme >", "-"};
    const Titles tail{"Reset Mixer Settings…", "-", "Check for Updates…", "About Harlune", "-", "Quit Harlune"};
    struct Row {
        AudioDriverStatus status;
        Titles driverItems;
    };
    const std::vector<Row> rows{
        {AudioDriverStatus::outdated("1", "2"), {"Update Audio Driver…", "Uninstall Audio Driver…"}},
        {AudioDriverStatus::installed("2"), {"Uninstall Audio Driver…"}},
        {AudioDriverStatus::notInstalled(), {"Install Audio Driver…"}},
        {AudioDriverStatus::unavailable(), {}},
    };
    launch();
    for (const auto& row : rows) {
        // The status changes in the running shell's model, without a new launch; the next menu
        // built has to follow it.
        mixer->panelModel.driverStatus.set(row.status);
        Titles expected = head;
        expected.insert(expected.end(), row.driverItems.begin(), row.driverItems.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(menuTitles(), expected) << int(row.status.kind);
    }
    const auto menu = delegate->buildStatusMenu();
    // The submenu is looked up by its plain title, whereas the listing above shows it as "Theme
    // >".
    EXPECT_EQ(titles(*item(*menu, "Theme")->menu()), (Titles{"Default", "Classic", "Midnight", "Original"}));
}

TEST_F(StatusMenuTest, CheckMarksShowTheLoginItemTheSettingsAndTheStoredTheme) {
    launch();
    // This is the starting state: all three switches are off, and with no theme chosen yet Default
    // carries the mark.
    EXPECT_EQ(checked(*delegate->buildStatusMenu()), Titles{"Default"});

    // A login item that still awaits approval gets its check mark too, as the list below expects.
    loginItems->current = LoginItemService::Status::requiresApproval;
    delegate->settingsStore()->setShowAdvancedOutputs(true);
    delegate->settingsStore()->setRemoteLoggingEnabled(true);
    // Written straight to the defaults and not through the menu, so the mark has to come from the
    // stored value when the menu is built.
    defaults->set("harlune.appearance", std::string("midnight"));
    EXPECT_EQ(checked(*delegate->buildStatusMenu()),
              (Titles{"Launch at Login", "Show Virtual Audio Devices", "Send Anonymous Diagnostics", "Midnight"}));

    // The stored value has to match exactly, letter case included: "midnight" marked Midnight
    // above, but "Midnight" is unknown and falls back to Default.
    for (const std::string unknown : {"Midnight", "solarized", ""}) {
        defaults->set("harlune.appearance", unknown);
        EXPECT_EQ(themeChecks(), Titles{"Default"}) << unknown;
    }
    defaults->set("harlune.appearance", true);  // not even a string
    EXPECT_EQ(themeChecks(), Titles{"Default"});
}

TEST_F(StatusMenuTest, ChoosingAThemeStoresItsRawValue) {
    launch();
    choose("Classic");
    EXPECT_EQ(defaults->string("harlune.appearance"), "classic");
    EXPECT_EQ(themeChecks(), Titles{"Classic"});
    choose("Classic");  // the checked one again
    // A theme is a choice among several and not a switch: choosing the marked one again leaves it
    // stored, where a second choice of Launch at Login would turn that off.
    EXPECT_EQ(defaults->string("harlune.appearance"), "classic");
    choose("Default");
    EXPECT_EQ(defaults->string("harlune.appearance"), "default");
    // No theme has this title, so the call must leave the stored value as it was.
    delegate->selectTheme("Sepia");
    EXPECT_EQ(defaults->string("harlune.appearance"), "default");
}

TEST_F(StatusMenuTest, TheRightClickMenuOffersToShowOrHideThePanel) {
    launch();
    statusItem->geometry = QRect(900, 0, 24, 24);
    delegate->statusItemClicked(StatusItem::Click::right, QRect(900, 0, 24, 24), 10.0);
    // The status item records each menu it is asked to open, in order: index 0 is the menu of this
    // click, index 1 that of the next right click.
    ASSERT_EQ(statusItem->menus.size(), 1u);
    EXPECT_EQ(titles(*statusItem->menus[0])[0], "Show Harlune");
    EXPECT_EQ(titles(*statusItem->menus[0])[1], "-");
    EXPECT_EQ(titles(*statusItem->menus[0])[2], "Launch at Login");
    // The recorded menu is still live, so triggering its entry runs the real action and opens the
    // panel.
    item(*statusItem->menus[0], "Show Harlune")->trigger();
    EXPECT_TRUE(panelVisible());

    // The point lies within the icon's frame, which covers x 900 to 923 and y 0 to 23. An outside
    // press would close the panel here, and the menu that follows would then offer Show instead of
    // Hide.
    outsideClicks->click(QPoint(911, 12), 11.0);  // the mouse-down of the next right click
    ASSERT_TRUE(panelVisible()) << "the pointer is on the status item, whose click decides";
    delegate->statusItemClicked(StatusItem::Click::right, QRect(900, 0, 24, 24), 11.1);
    EXPECT_FALSE(panel().outsideMouseDown()) << "a right click forgets the recorded mouse-down";
    // The first entry is settled when the menu is built; the panel was open at this click, so it
    // offers to hide it.
    EXPECT_EQ(titles(*statusItem->menus[1])[0], "Hide Harlune");
    item(*statusItem->menus[1], "Hide Harlune")->trigger();
    EXPECT_FALSE(panelVisible());
}

TEST_F(StatusMenuTest, ALeftClickTogglesThePanelUnderTheClickedItem) {
    launch();
    // With no geometry from the tray, the frame passed along with the click is the one place known
    // for the icon, and statusItemFrame() has to fall back to it.
    statusItem->geometry.reset();  // a tray that does not say where the icon is
    delegate->statusItemClicked(StatusItem::Click::left, QRect(300, 0, 22, 22), 5.0);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(delegate->statusItemFrame(), QRect(300, 0, 22, 22)) << "the clicked frame is the anchor from now on";
    // The second click on the same frame finds the panel open and closes it.
    delegate->statusItemClicked(StatusItem::Click::left, QRect(300, 0, 22, 22), 6.0);
    EXPECT_FALSE(panelVisible());
}

// The tray was replaced while the panel was open: the icon now stands where the new tray put it, not
// where it was last clicked, and a press on it is the status item's, not a click outside.
TEST_F(StatusMenuTest, AfterTheTrayIsReplacedTheIconsNewPlaceIsTheStatusItem) {
    launch();
    const QRect oldTray(1250, 0, 24, 24);
    const QRect newTray(1200, 776, 24, 24);
    statusItem->geometry = oldTray;
    delegate->statusItemClicked(StatusItem::Click::left, oldTray, 5.0);
    ASSERT_TRUE(panelVisible());

    // The shell is not told of the move. statusItemFrame() has to ask the tray again and prefer
    // its answer to the frame last clicked, or the press below would count as outside and close
    // the panel.
    statusItem->geometry = newTray;
    EXPECT_EQ(delegate->statusItemFrame(), newTray);
    outsideClicks->click(newTray.center(), 9.0);  // the mouse-down of a right click on the new icon
    EXPECT_TRUE(panelVisible()) << "the press on the icon is left to its click";
    delegate->statusItemClicked(StatusItem::Click::right, newTray, 9.1);
    ASSERT_EQ(statusItem->menus.size(), 1u);
    EXPECT_EQ(titles(*statusItem->menus[0])[0], "Hide Harlune");

    // The old frame was the one clicked when the panel opened; if it were still remembered as the
    // icon's place, this press would be spared and the panel would stay open.
    outsideClicks->click(oldTray.center(), 12.0);
    EXPECT_FALSE(panelVisible()) << "where the old tray was is outside now";
}

TEST_F(StatusMenuTest, InstallAndUpdateAskFirstRunAfterTheMenuClosedAndReportOnlyRealFailures) {
    driverStatus = AudioDriverStatus::notInstalled();
    launch();

    // Choosing the item just queues the work, as the empty alert list shows. The answer and the
    // install outcome can therefore still be set afterwards, as long as that happens before the
    // loop runs.
    choose("Install Audio Driver…");
    EXPECT_TRUE(alerts->shown.empty()) << "the menu is still closing";
    alerts->answers = {true};
    // A cancelled prompt is the user's own decision, so this error is swallowed: the single alert
    // counted below is the confirmation.
    mixer->install = [] { throw AudioDriverInstallError::cancelled(); };
    loop.runUntilIdle();
    ASSERT_EQ(alerts->shown.size(), 1u) << "the administrator prompt was dismissed: no alert";
    EXPECT_EQ(lastAlert(), (Alert{.title = "Install the Harlune audio driver?",
                                  .text = "Enable keyboard volume controls and mix system sounds.\n\nRequires an "
                                          "administrator password. Audio pauses briefly during installation.",
                                  .buttons = {{"Install"}, {"Cancel"}}}));
    // The journal entry shows that the confirmed operation was really reached, so the missing
    // failure alert is not due to nothing having run.
    EXPECT_EQ(journal.back(), "installAudioDriver");

    alerts->answers = {true};
    bool heldOpenDuringOperation = false;
    mixer->install = [&] {
        // The flag has to be read while the operation runs, since it is cleared again afterwards,
        // even when the operation throws.
        heldOpenDuringOperation = panel().suppressAutoHide();
        throw AudioDriverInstallError::scriptFailed("cp: cannot stat 'Harlune.driver'");
    };
    choose("Install Audio Driver…");
    loop.runUntilIdle();
    EXPECT_TRUE(heldOpenDuringOperation);
    EXPECT_FALSE(panel().suppressAutoHide());
    EXPECT_EQ(lastAlert(), (Alert{.title = "Couldn't install the audio driver",
                                  .text = "The system reported: cp: cannot stat 'Harlune.driver'",
                                  .buttons = {{"OK"}}}));

    // With an outdated driver the menu offers Update instead of Install. Both run the same install
    // operation, and just the wording of the alerts differs.
    mixer->panelModel.driverStatus.set(AudioDriverStatus::outdated("1", "2"));
    alerts->answers = {true};
    mixer->install = [] { throw AudioDriverInstallError::scriptFailed("Unknown error 3"); };
    choose("Update Audio Driver…");
    loop.runUntilIdle();
    // Two alerts came from this choice: the last is the failure report, so the confirmation is the
    // one before it.
    EXPECT_EQ(alerts->shown[alerts->shown.size() - 2].title, "Update the Harlune audio driver?");
    EXPECT_EQ(alerts->shown[alerts->shown.size() - 2].buttons[0].title, "Update");
    EXPECT_EQ(lastAlert().title, "Couldn't update the audio driver");
    EXPECT_EQ(lastAlert().text, "The system reported: Unknown error 3");

    // The journal already holds entries from the confirmed runs above, so the count is taken
    // before the declined one and must be the same after it.
    const auto operations = std::count(journal.begin(), journal.end(), "installAudioDriver");
    alerts->answers = {false};
    choose("Update Audio Driver…");
    loop.runUntilIdle();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "installAudioDriver"), operations) << "cancelled: no operation";
    // For each alert the fake notes whether the panel was held open at that moment. This must be
    // true of confirmations and failure reports alike, or the panel could hide behind the alert.
    EXPECT_TRUE(std::all_of(alerts->panelHeldOpen.begin(), alerts->panelHeldOpen.end(), [](bool held) { return held; }));
}

// Where pkexec finds no one to ask for the administrator password (no polkit daemon, or no
// authentication agent on the desktop), the alert says so in plain words, and what to do.
TEST_F(StatusMenuTest, WithoutAnAuthenticationAgentTheAlertSaysWhatTheUserCanDo) {
    driverStatus = AudioDriverStatus::notInstalled();
    launch();
    harlune::testsupport::TemporaryFolder folder;
    const auto pkexec = folder.path() / "pkexec";
    // This script takes the place of pkexec: it prints the error to standard error and exits with
    // 127, the status pkexec uses when authorization fails for a reason other than a dismissed
    // dialog. It never runs the command it is given.
    harlune::testsupport::writeExecutable(pkexec,
                                          "#!/bin/sh\necho 'Error getting authority: Error initializing authority: "
                                          "Could not connect: No such file or directory' >&2\nexit 127\n");
    std::filesystem::create_directories(folder.path() / "Harlune.driver");
    // Here the installer itself runs, not a lambda that throws, so the alert text is tested from
    // the exit status and error output onwards. The lambda uses the folder by reference, which
    // works because the loop runs it before the test ends.
    mixer->install = [&] {
        using namespace AudioDriverInstaller;
        install({.resourceDriver = folder.path() / "Harlune.driver",
                 .installedDriver = folder.path() / "HAL" / "Harlune.driver",
                 .teamIdentifier = "ABCDE12345",
                 .tools = linuxScriptTools(platform::PrivilegeLauncher::pkexec, bundleVerifierPath()),
                 .restartCommand = "true",
                 .runner = platform::PrivilegedRunner(platform::PrivilegeLauncher::pkexec, pkexec)});
    };
    alerts->answers = {true};
    choose("Install Audio Driver…");
    loop.runUntilIdle();
    // The raw error output does not appear: for this failure the usual "The system reported:" text
    // gives way to advice the user can act on.
    EXPECT_EQ(lastAlert(),
              (Alert{.title = "Couldn't install the audio driver",
                     .text = "No administrator prompt could be shown: no authentication agent is running on this "
                             "desktop. Start your desktop's authentication agent and try again, or let Harlune use "
                             "sudo instead, where sudo asks you for no password: set harlune.privilegedRunner to "
                             "\"sudo\" in its settings file, org.fenwold.harlune.plist.",
                     .buttons = {{"OK"}}}));
}

TEST_F(StatusMenuTest, UninstallAsksWithADestructiveButtonAndTheBannerActionConfirmsAnInstall) {
    launch();
    alerts->answers = {true};
    choose("Uninstall Audio Driver…");
    loop.runUntilIdle();
    ASSERT_EQ(alerts->shown.size(), 1u);
    // The true beside "Uninstall" marks the button as destructive; the Install and Update
    // confirmations leave it unset.
    EXPECT_EQ(lastAlert(), (Alert{.title = "Uninstall the Harlune audio driver?",
                                  .text = "Remove keyboard master-volume controls and system-sound mixing. App "
                                          "volume controls stay available.\n\nRequires an administrator password. "
                                          "Audio pauses briefly during removal.",
                                  .buttons = {{"Uninstall", true}, {"Cancel"}}}));
    EXPECT_EQ(journal.back(), "uninstallAudioDriver");

    alerts->answers = {true};
    // A failed removal is reported the same way as a failed install, with its own title and the
    // script's message after the fixed prefix.
    mixer->uninstall = [] { throw AudioDriverInstallError::scriptFailed("rm: Permission denied"); };
    choose("Uninstall Audio Driver…");
    loop.runUntilIdle();
    EXPECT_EQ(lastAlert().title, "Couldn't uninstall the audio driver");
    EXPECT_EQ(lastAlert().text, "The system reported: rm: Permission denied");
}

// The driver alerts mention a password only where the script's runner will ask for one: pkexec,
// chosen or by default, for a user other than root. sudo runs only where it asks none, direct asks
// nothing, and as root the script runs directly whatever is chosen.
TEST(StatusMenuDriverAlerts, SayThatAPasswordIsNeededOnlyWhereOneWillBeAsked) {
    // One combination of stored runner and user id. An empty runner means that nothing is stored,
    // so the default applies; user 0 is root.
    struct Case {
        std::optional<std::string> runner;  // harlune.privilegedRunner
        uid_t user;
        bool password;
    };
    const std::vector<Case> cases{
        {std::nullopt, 1000, true}, {"pkexec", 1000, true}, {"sudo", 1000, false}, {"direct", 1000, false},
        {std::nullopt, 0, false},   {"pkexec", 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.runner.value_or("(none)") + " as uid " + std::to_string(test.user));
        // Each case needs a world of its own, since the runner, the user and the driver status are
        // all set before launch().
        ShellWorld world;
        if (test.runner) world.defaults->set("harlune.privilegedRunner", *test.runner);
        world.effectiveUser = test.user;
        // An outdated driver is the status that offers both Update and Uninstall, so one launch
        // covers both texts.
        world.driverStatus = AudioDriverStatus::outdated("1", "2");
        world.launch();
        // Both confirmations are declined: their wording is what counts here, and no operation
        // needs to run.
        world.alerts->answers = {false, false};
        world.choose("Update Audio Driver…");
        world.choose("Uninstall Audio Driver…");
        // Both choices are still queued at this point. The loop handles them in the order chosen,
        // so alert 0 is the update and alert 1 the removal.
        world.loop.runUntilIdle();
        ASSERT_EQ(world.alerts->shown.size(), 2u);
        // The trailing space belongs to the sentence, so that leaving it out gives the shorter
        // text without a doubled space.
        const std::string password = test.password ? "Requires an administrator password. " : "";
        EXPECT_EQ(world.alerts->shown[0].text, "Enable keyboard volume controls and mix system sounds.\n\n" + password +
                                                   "Audio pauses briefly during installation.");
        EXPECT_EQ(world.alerts->shown[1].text,
                  "Remove keyboard master-volume controls and system-sound mixing. App volume controls stay "
                  "available.\n\n" + password + "Audio pauses briefly during removal.");
    }
}

TEST_F(StatusMenuTest, DiagnosticsConsentNeedsAnEndpointAndAsksBeforeSwitchingOn) {
    launch();  // no endpoint
    delegate->settingsStore()->setRemoteLoggingEnabled(true);
    // The consent is put into storage as on, so the check after the choice shows that it was
    // really switched off and did not merely start that way.
    delegate->settingsStore()->persist(true);
    choose("Send Anonymous Diagnostics");
    EXPECT_FALSE(stored().remoteLoggingEnabled());
    EXPECT_EQ(lastAlert(), (Alert{.title = "Remote diagnostics unavailable",
                                  .text = "Diagnostics are saved locally. Choose “Open Diagnostics Folder” to view them.",
                                  .buttons = {{"OK"}}}));

    // The endpoint is set after launch and still takes effect, so it is looked up when the item is
    // chosen.
    endpoint = "https://diagnostics.example/upload";
    alerts->shown.clear();
    // This item asks at once, without the loop, so the answer has to be in place before the
    // choice.
    alerts->answers = {false};
    choose("Send Anonymous Diagnostics");
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(lastAlert().title, "Send anonymous diagnostics to Fenwold?");
    EXPECT_EQ(lastAlert().buttons, (std::vector<Alert::Button>{{"Send Diagnostics"}, {"Cancel"}}));
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // text begins with the consent wording and allows more to follow.
    EXPECT_EQ(lastAlert().text.rfind(ShellTexts::diagnosticsConsentText, 0), 0u);
    EXPECT_FALSE(stored().remoteLoggingEnabled()) << "cancelled";

    alerts->answers = {true};
    choose("Send Anonymous Diagnostics");
    EXPECT_TRUE(stored().remoteLoggingEnabled());

    choose("Send Anonymous Diagnostics");
    EXPECT_FALSE(stored().remoteLoggingEnabled());
    // The two alerts are the declined and the accepted question; the last choice added none.
    EXPECT_EQ(alerts->shown.size(), 2u) << "switching off asks nothing";
}

TEST_F(StatusMenuTest, LaunchAtLoginTogglesReportsErrorsAndOpensTheSettingsWhenApprovalIsNeeded) {
    launch();
    // The item is a switch: the first choice registers the login item and the second unregisters
    // it, both without an alert.
    choose("Launch at Login");
    EXPECT_EQ(loginItems->current, LoginItemService::Status::enabled);
    choose("Launch at Login");
    EXPECT_EQ(loginItems->current, LoginItemService::Status::notRegistered);
    EXPECT_TRUE(alerts->shown.empty());

    loginItems->failure = "Permission denied";
    choose("Launch at Login");
    EXPECT_EQ(lastAlert(), (Alert{.title = "Couldn't change Launch at Login",
                                  .text = "The system reported: Permission denied\n\nYou can also manage this in your "
                                          "desktop's startup applications settings.",
                                  .buttons = {{"OK"}}}));

    // From here registering succeeds but leaves the item waiting for the user's approval, so the
    // shell has to go on to open the settings where that is given.
    loginItems->afterRegister = LoginItemService::Status::requiresApproval;
    choose("Launch at Login");
    EXPECT_EQ(loginItems->calls.back(), "openLoginItemsSettings");
    choose("Launch at Login");
    EXPECT_EQ(loginItems->calls.back(), "unregister") << "awaiting approval counts as on";
}

TEST_F(StatusMenuTest, TheRemainingItemsReachTheirOutlets) {
    launch();
    choose("Show Virtual Audio Devices");
    EXPECT_TRUE(stored().showAdvancedOutputs());
    choose("Show Virtual Audio Devices");
    EXPECT_FALSE(stored().showAdvancedOutputs());

    alerts->answers = {false};
    choose("Reset Mixer Settings…");
    EXPECT_EQ(lastAlert(), (Alert{.title = "Reset all mixer settings?",
                                  .text = "Reset app volumes, mute, pins and outputs? This can’t be undone.",
                                  .buttons = {{"Reset", true}, {"Cancel"}}}));
    alerts->answers = {true};
    choose("Reset Mixer Settings…");
    // A count of one after two choices shows that the declined question reset nothing.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "resetAll"), 1);

    choose("Open Diagnostics Folder");
    choose("About Harlune");
    choose("Check for Updates…");
    EXPECT_EQ(updater->checks, 1);
    choose("Quit Harlune");
    EXPECT_EQ(terminateRequests, 1);
    // Updates and quitting were chosen after About but are counted in their own fields and not in
    // the journal, so showAbout is still its last entry and the opened folder the one before.
    EXPECT_EQ(journal.back(), "showAbout");
    EXPECT_EQ(journal[journal.size() - 2], "openFolder " + diagnosticsFolder.string());
    // Both alerts are the reset questions from above.
    EXPECT_EQ(alerts->shown.size(), 2u) << "the folder opened: no alert";
}

// The "remote diagnostics unavailable" alert sends the user to the folder: where no program opens
// folders, its path is given instead.
TEST_F(StatusMenuTest, ADiagnosticsFolderThatNothingOpensIsNamedInAnAlert) {
    launch();
    folderOpens = false;
    choose("Open Diagnostics Folder");
    // The shell does try to open the folder; it is the failure of that attempt that leads to the
    // alert.
    EXPECT_EQ(journal.back(), "openFolder " + diagnosticsFolder.string());
    EXPECT_EQ(lastAlert(), (Alert{.title = "Couldn't open the diagnostics folder",
                                  .text = "The diagnostics are saved in this folder:\n\n" + diagnosticsFolder.string(),
                                  .buttons = {{"OK"}}}));
    EXPECT_TRUE(alerts->panelHeldOpen.back());
}

// The permission prompt's "Open Privacy Settings": where nothing opens the privacy settings, an
// alert says where the permission is given, as the diagnostics folder's does.
TEST_F(StatusMenuTest, PrivacySettingsThatNothingOpensAreNamedInAnAlert) {
    launch();
    // The button belongs to the permission prompt, so the panel has to be in this state and shown
    // before it is clicked.
    mixer->panelModel.runtimeState.set(MixerRuntimeState::needsPermission());
    delegate->windowController()->show();
    ui::PromptButton* open = delegate->windowController()->view()->openPrivacySettingsButton();
    open->click();
    EXPECT_EQ(journal.back(), "openPrivacySettings");
    EXPECT_TRUE(alerts->shown.empty()) << "the settings opened: no alert";

    // The setting is changed between two clicks on the same button, so the outcome is judged anew
    // for each attempt.
    privacySettingsOpen = false;
    open->click();
    EXPECT_EQ(journal.back(), "openPrivacySettings");
    EXPECT_EQ(lastAlert(), (Alert{.title = "No privacy settings to open",
                                  .text = "Harlune’s audio system takes the permission to record system audio from "
                                          "its scene, not from a settings program: set “capturePermission” to true "
                                          "in the scene file that HARLUNE_SCENE names, then choose Retry in the panel.",
                                  .buttons = {{"OK"}}}));
    EXPECT_TRUE(alerts->panelHeldOpen.back());
}

}  // namespace

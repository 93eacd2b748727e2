#pragma once

// Every text the shell shows: the status menu, the alerts, the About box and the console lines,
// in one table so that they are read and changed in one place. They name nothing of a desktop
// other than the one the program runs on (a test reads this table for such names).
namespace harlune::app::ShellTexts {

// The status menu.
inline constexpr const char* showPanel = "Show Harlune";
inline constexpr const char* hidePanel = "Hide Harlune";
inline constexpr const char* launchAtLogin = "Launch at Login";
inline constexpr const char* showVirtualDevices = "Show Virtual Audio Devices";
inline constexpr const char* sendDiagnostics = "Send Anonymous Diagnostics";
inline constexpr const char* openDiagnosticsFolder = "Open Diagnostics Folder";
inline constexpr const char* theme = "Theme";
inline constexpr const char* updateDriver = "Update Audio Driver…";
inline constexpr const char* uninstallDriver = "Uninstall Audio Driver…";
inline constexpr const char* installDriver = "Install Audio Driver…";
inline constexpr const char* resetMixerSettings = "Reset Mixer Settings…";
inline constexpr const char* checkForUpdates = "Check for Updates…";
inline constexpr const char* about = "About Harlune";
inline constexpr const char* quit = "Quit Harlune";

// Alerts.
inline constexpr const char* ok = "OK";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* systemReported = "The system reported: ";

inline constexpr const char* launchAtLoginFailedTitle = "Couldn't change Launch at Login";
inline constexpr const char* launchAtLoginManageHint =
    "\n\nYou can also manage this in your desktop's startup applications settings.";

inline constexpr const char* diagnosticsUnavailableTitle = "Remote diagnostics unavailable";
inline constexpr const char* diagnosticsUnavailableText =
    "Diagnostics are saved locally. Choose “Open Diagnostics Folder” to view them.";
inline constexpr const char* diagnosticsConsentTitle = "Send anonymous diagnostics to Fenwold?";
inline constexpr const char* diagnosticsConsentText =
    "Harlune would send startup, error and mixer status codes tagged with a random install ID. No audio, app "
    "names, usernames, file paths or error message text. You can turn this off at any time.";
inline constexpr const char* privacyPolicyLine = "\n\nFenwold's privacy policy: https://fenwold.example/privacy";
inline constexpr const char* sendDiagnosticsButton = "Send Diagnostics";
// No program on this desktop opens folders: the user goes there another way.
inline constexpr const char* diagnosticsFolderNotOpenedTitle = "Couldn't open the diagnostics folder";
inline constexpr const char* diagnosticsFolderNotOpenedText = "The diagnostics are saved in this folder:\n\n";
// Nor privacy settings, from the permission prompt: the audio system takes the permission from
// its scene file, and the alert says so.
inline constexpr const char* privacySettingsNotOpenedTitle = "No privacy settings to open";
inline constexpr const char* privacySettingsNotOpenedText =
    "Harlune’s audio system takes the permission to record system audio from its scene, not from a settings "
    "program: set “capturePermission” to true in the scene file that HARLUNE_SCENE names, then choose Retry in "
    "the panel.";

inline constexpr const char* updateDriverTitle = "Update the Harlune audio driver?";
inline constexpr const char* updateButton = "Update";
inline constexpr const char* updateDriverFailedTitle = "Couldn't update the audio driver";
inline constexpr const char* installDriverTitle = "Install the Harlune audio driver?";
inline constexpr const char* installButton = "Install";
inline constexpr const char* installDriverFailedTitle = "Couldn't install the audio driver";
// The driver alerts' texts: what the operation does, a blank line, then the password line only where
// the script's runner will ask for one, and the pause.
inline constexpr const char* installDriverText = "Enable keyboard volume controls and mix system sounds.";
inline constexpr const char* installDriverPause = "Audio pauses briefly during installation.";
inline constexpr const char* administratorPassword = "Requires an administrator password. ";
inline constexpr const char* uninstallDriverTitle = "Uninstall the Harlune audio driver?";
inline constexpr const char* uninstallDriverText =
    "Remove keyboard master-volume controls and system-sound mixing. App volume controls stay available.";
inline constexpr const char* uninstallDriverPause = "Audio pauses briefly during removal.";
inline constexpr const char* uninstallButton = "Uninstall";
inline constexpr const char* uninstallDriverFailedTitle = "Couldn't uninstall the audio driver";

inline constexpr const char* resetTitle = "Reset all mixer settings?";
inline constexpr const char* resetText = "Reset app volumes, mute, pins and outputs? This can’t be undone.";
inline constexpr const char* resetButton = "Reset";

// Updates and About.
inline constexpr const char* updatesTitle = "Check for Updates";
inline constexpr const char* updatesText =
    "Harlune is updated with the system's packages. Use your system's software updates to get the newest "
    "version.";
inline constexpr const char* aboutTitle = "Harlune";
inline constexpr const char* aboutText = "Version %1 (%2)\n\nA per-application audio mixer.";

// Console lines of the program itself (standard error), each one line.
inline constexpr const char* noDisplay =
    "Harlune needs a graphical display and found none (%s). To start it under a virtual display, run: "
    "xvfb-run -a make run";
inline constexpr const char* platformUnavailable =
    "Harlune cannot open windows: Qt cannot load the windowing platform %s";
inline constexpr const char* platformWithoutScreen =
    "Harlune cannot open windows: the windowing platform %s found no screen";
inline constexpr const char* sceneUnreadable = "Harlune: the audio scene could not be loaded: %s";
inline constexpr const char* sceneUnreadableWhileRunning =
    "Harlune: the audio scene could not be read again: %s; the capture permission stays as it was";
inline constexpr const char* sceneIncomplete = "Harlune: part of the audio scene could not be applied";
inline constexpr const char* settingsNotKept =
    "Harlune: the settings folder %s cannot be written (%s); settings will not be kept";
inline constexpr const char* singleInstanceUnavailable =
    "Harlune: %s: %s; starting Harlune again will not bring this copy forward";
inline constexpr const char* otherCopyNotAnswering =
    "Harlune: another copy holds %s but did not answer within 2 seconds; this one does not start";
inline constexpr const char* plugInFolderUntrusted =
    "Harlune: plug-ins are not loaded from %s, and restart requests there are not heard: %s";
inline constexpr const char* driverUntrusted = "Harlune: the driver in %s is neither loaded nor counted as installed: %s";
inline constexpr const char* audioObjectsLeft =
    "Harlune: audio-system objects were left at exit (taps %zu, aggregates %zu, IOProcs %zu, listeners %zu, "
    "running devices %zu)";

}  // namespace harlune::app::ShellTexts

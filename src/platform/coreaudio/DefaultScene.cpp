// The scene the application starts on when no other is named: four output devices of different
// kinds and channel counts, and five applications playing tones of their own, one of them through
// helper processes. The icons name pictures the application carries for this scene (resources/demo).
#include "platform/coreaudio/AudioScene.h"

namespace harlune::platform {

// Returns a view of a string literal, which lives as long as the program, so a caller may keep the
// view without copying it and has nothing to free. The view's length is found by scanning for the
// terminating null, so the text must not contain a null character. The literal is raw: quotes and
// backslashes need no escaping, and it ends at the first closing parenthesis followed by the json
// delimiter and a quote. A mistake in the JSON still compiles and only shows when the text is
// parsed.
std::string_view AudioScene::defaultDocument() {
    // Entries refer to each other by plain strings and numbers, so a rename has to be made in
    // every list. Both default outputs and each process's "output" repeat the "uid" of a device.
    // The helpers 1301 and 1302 give 1300 as "responsiblePID"; 1300 has no signal of its own, and
    // the helpers appear in neither application list. Each running application repeats the pid and
    // bundleID of a process, and its bundleID and bundlePath return under "installedApplications".
    // Buffer sizes and rates differ on purpose of variety: 256 frames at 48000 Hz last about 5.3
    // ms, 1024 frames at 44100 Hz about 23.2 ms.
    return R"json({
  "devices": [
    {"uid": "builtin.speakers", "name": "Built-in Speakers", "transport": "builtIn",
     "outputStreams": [2], "sampleRate": 48000, "bufferFrameSize": 512, "volume": 0.75},
    {"uid": "usb.interface", "name": "Studio Interface", "transport": "usb",
     "outputStreams": [4], "inputStreams": [2], "sampleRate": 48000, "bufferFrameSize": 256,
     "volumeControl": "perChannel", "volume": 0.8},
    {"uid": "bluetooth.headphones", "name": "Travel Headphones", "transport": "bluetooth",
     "outputStreams": [2], "inputStreams": [1], "sampleRate": 44100, "bufferFrameSize": 1024, "volume": 0.5},
    {"uid": "hdmi.display", "name": "Living Room Display", "transport": "hdmi",
     "outputStreams": [6], "sampleRate": 48000, "bufferFrameSize": 512, "volumeControl": "none", "hasMute": false}
  ],
  "defaultOutput": "builtin.speakers",
  "defaultSystemOutput": "builtin.speakers",
  "processes": [
    {"pid": 1201, "bundleID": "org.example.player", "playing": true,
     "signal": {"type": "sine", "left": 440, "right": 554.37, "amplitude": 0.2}},
    {"pid": 1202, "bundleID": "org.example.radio", "output": "usb.interface", "playing": true,
     "signal": {"type": "sine", "left": 329.63, "right": 392, "amplitude": 0.15}},
    {"pid": 1300, "bundleID": "org.example.chat"},
    {"pid": 1301, "bundleID": "org.example.chat.helper.audio", "responsiblePID": 1300, "playing": true,
     "signal": {"type": "sine", "left": 523.25, "right": 659.25, "amplitude": 0.1}},
    {"pid": 1302, "bundleID": "org.example.chat.helper.media", "responsiblePID": 1300, "playing": true,
     "signal": {"type": "impulses", "interval": 24000, "amplitude": 0.3}},
    {"pid": 1401, "bundleID": "org.example.podcasts", "output": "bluetooth.headphones", "playing": true,
     "signal": {"type": "sine", "left": 261.63, "right": 293.66, "amplitude": 0.2}},
    {"pid": 1501, "bundleID": "org.example.game", "output": "hdmi.display", "playing": true,
     "signal": {"type": "sine", "left": 196, "right": 246.94, "amplitude": 0.1}}
  ],
  "runningApplications": [
    {"pid": 1201, "bundleID": "org.example.player", "name": "Player", "icon": ":/harlune/demo/player.svg",
     "bundlePath": "/Applications/Player.app"},
    {"pid": 1202, "bundleID": "org.example.radio", "name": "Radio", "icon": ":/harlune/demo/radio.svg",
     "bundlePath": "/Applications/Radio.app"},
    {"pid": 1300, "bundleID": "org.example.chat", "name": "Chat", "icon": ":/harlune/demo/chat.svg",
     "bundlePath": "/Applications/Chat.app"},
    {"pid": 1401, "bundleID": "org.example.podcasts", "name": "Podcasts", "icon": ":/harlune/demo/podcasts.svg",
     "bundlePath": "/Applications/Podcasts.app"},
    {"pid": 1501, "bundleID": "org.example.game", "name": "Game", "icon": ":/harlune/demo/game.svg",
     "bundlePath": "/Applications/Game.app"}
  ],
  "installedApplications": [
    {"bundleID": "org.example.player", "bundlePath": "/Applications/Player.app", "icon": ":/harlune/demo/player.svg",
     "info": {"CFBundleIdentifier": "org.example.player", "CFBundleName": "Player"}},
    {"bundleID": "org.example.radio", "bundlePath": "/Applications/Radio.app", "icon": ":/harlune/demo/radio.svg",
     "info": {"CFBundleIdentifier": "org.example.radio", "CFBundleName": "Radio"}},
    {"bundleID": "org.example.chat", "bundlePath": "/Applications/Chat.app", "icon": ":/harlune/demo/chat.svg",
     "info": {"CFBundleIdentifier": "org.example.chat", "CFBundleName": "Chat"}},
    {"bundleID": "org.example.podcasts", "bundlePath": "/Applications/Podcasts.app", "icon": ":/harlune/demo/podcasts.svg",
     "info": {"CFBundleIdentifier": "org.example.podcasts", "CFBundleName": "Podcasts"}},
    {"bundleID": "org.example.game", "bundlePath": "/Applications/Game.app", "icon": ":/harlune/demo/game.svg",
     "info": {"CFBundleIdentifier": "org.example.game", "CFBundleName": "Game"}}
  ],
  "capturePermission": true
})json";
}

}  // namespace harlune::platform

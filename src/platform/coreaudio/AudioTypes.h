#pragma once

#include <cstddef>
#include <cstdint>

// The vocabulary of the simulated audio system: object IDs, property addresses, four-character
// codes, statuses and the buffer-list layout that byte-exact answers use.
namespace harlune::platform {

using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;

// Selectors, scopes and statuses are big-endian four-character codes: 'dev#' is 0x64657623.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr AudioObjectID unknownObject = 0;
inline constexpr AudioObjectID systemObject = 1;
inline constexpr std::uint32_t mainElement = 0;

struct AudioPropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = mainElement;
    bool operator==(const AudioPropertyAddress&) const = default;
};

namespace scope {
inline constexpr std::uint32_t global = fourCC("glob");
inline constexpr std::uint32_t output = fourCC("outp");
inline constexpr std::uint32_t input = fourCC("inpt");
}  // namespace scope

// The address of a property in the global scope on the main element.
constexpr AudioPropertyAddress globalAddress(std::uint32_t selector) {
    return {selector, fourCC("glob"), mainElement};
}

namespace selector {
// System object.
inline constexpr std::uint32_t devices = fourCC("dev#");
inline constexpr std::uint32_t processes = fourCC("prs#");
inline constexpr std::uint32_t defaultOutput = fourCC("dOut");
inline constexpr std::uint32_t defaultSystemOutput = fourCC("sOut");
inline constexpr std::uint32_t serviceRestarted = fourCC("srst");
// Devices (aggregates included).
inline constexpr std::uint32_t name = fourCC("lnam");
inline constexpr std::uint32_t uid = fourCC("uid ");
inline constexpr std::uint32_t transportType = fourCC("tran");
inline constexpr std::uint32_t streamLayout = fourCC("slay");
inline constexpr std::uint32_t streams = fourCC("stm#");
inline constexpr std::uint32_t nominalSampleRate = fourCC("nsrt");
inline constexpr std::uint32_t bufferFrameSize = fourCC("fsiz");
inline constexpr std::uint32_t volume = fourCC("volm");
inline constexpr std::uint32_t mute = fourCC("mute");
// Streams.
inline constexpr std::uint32_t streamActive = fourCC("sact");
// Processes.
inline constexpr std::uint32_t processPID = fourCC("ppid");
inline constexpr std::uint32_t processBundleID = fourCC("pbid");
inline constexpr std::uint32_t processRunningOutput = fourCC("piro");
// Taps.
inline constexpr std::uint32_t tapUID = fourCC("tuid");
inline constexpr std::uint32_t tapDescription = fourCC("tdsc");
}  // namespace selector

namespace status {
inline constexpr OSStatus ok = 0;
inline constexpr OSStatus badObject = OSStatus(fourCC("!obj"));         // 560947818
inline constexpr OSStatus badDevice = OSStatus(fourCC("!dev"));         // 560227702
inline constexpr OSStatus permissionDenied = OSStatus(fourCC("!hog"));  // 560492391
inline constexpr OSStatus illegalOperation = OSStatus(fourCC("nope"));  // 1852797029
inline constexpr OSStatus unspecified = OSStatus(fourCC("what"));       // 2003329396
inline constexpr OSStatus unknownProperty = OSStatus(fourCC("who?"));
}  // namespace status

namespace transport {
inline constexpr std::uint32_t builtIn = fourCC("bltn");
inline constexpr std::uint32_t usb = fourCC("usb ");
inline constexpr std::uint32_t bluetooth = fourCC("blue");
inline constexpr std::uint32_t bluetoothLE = fourCC("blea");
inline constexpr std::uint32_t hdmi = fourCC("hdmi");
inline constexpr std::uint32_t displayPort = fourCC("dprt");
inline constexpr std::uint32_t thunderbolt = fourCC("thun");
inline constexpr std::uint32_t airPlay = fourCC("airp");
inline constexpr std::uint32_t virtualDevice = fourCC("virt");
inline constexpr std::uint32_t aggregate = fourCC("grup");
}  // namespace transport

// One buffer of a stream layout or of an I/O cycle: 32-bit float samples, interleaved.
struct AudioBuffer {
    std::uint32_t channels;
    std::uint32_t byteSize;
    void* data;
};

// A buffer count followed by that many buffers; 'slay' answers are laid out like this, so one
// buffer takes 24 bytes and every further buffer 16 more.
struct AudioBufferList {
    std::uint32_t bufferCount;
    AudioBuffer buffers[1];
};

constexpr std::size_t audioBufferListSize(std::size_t buffers) {
    return offsetof(AudioBufferList, buffers) + buffers * sizeof(AudioBuffer);
}

// A property listener: called with the object, the number of changed addresses, the addresses
// and the client data given at registration. The return value is ignored.
using AudioPropertyListenerProc = OSStatus (*)(AudioObjectID object, std::uint32_t addressCount,
                                               const AudioPropertyAddress* addresses, void* clientData);

// An I/O procedure: called once per I/O cycle of its device with the device's input buffers and
// the output buffers to fill.
using AudioDeviceIOProc = OSStatus (*)(AudioObjectID device, const AudioBufferList* input,
                                       AudioBufferList* output, void* clientData);
using AudioDeviceIOProcID = std::uint32_t;

}  // namespace harlune::platform

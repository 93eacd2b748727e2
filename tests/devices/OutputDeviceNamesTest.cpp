/*
 * Checks the static helpers of OutputDeviceManager, which work on plain values and need neither a
 * manager nor hardware. The filter turns a raw device list into the sorted list of usable outputs,
 * in which devices sharing a name are merged. The naming helpers then derive a short display name
 * and a device kind. Many cases are near misses, which show where a rule stops matching.
 */
#include <gtest/gtest.h>

#include "devices/DeviceNameText.h"
#include "devices/OutputDeviceManager.h"
#include "platform/coreaudio/AudioTypes.h"

namespace harlune {
namespace {

using platform::fourCC;

// Keeps the order, so comparing the result checks the sorting as well as which devices were kept.
std::vector<std::uint32_t> ids(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::uint32_t> result;
    for (const auto& device : devices) result.push_back(device.id);
    return result;
}

// Virtual devices are allowed and no ID is kept specially, so only the rules for unplayable
// devices can drop an entry. The transport is 0 throughout, which leaves name and UID to decide.
TEST(OutputDeviceFilter, DropsWhatIsNotAPlayableOutput) {
    const std::vector<AudioDeviceInfo> devices{
        {1, "Studio Mic", "mic-1", 0},                                   // " mic"
        {2, "USB Microphone", "usbmic", 0},                              // "microphone"
        {3, "Harlune Aggregate", "org.fenwold.harlune.aggregate.42", 0},  // own aggregate
        {4, "Harlune", "org.fenwold.harlune.device", 0},                 // own virtual device
        {5, "Headset", "hs:input", 0},                                   // input half
        {6, "Micro Speaker", "micro", 0},                                // "micro" is no microphone word
        {7, "Speakers", "spk", 0},
    };
    EXPECT_EQ(ids(OutputDeviceManager::filterOutputDevices(devices, true, {})), (std::vector<std::uint32_t>{6, 7}));
}

TEST(OutputDeviceFilter, VirtualDevicesOnlyWhenShownOrKept) {
    // With a transport of 0, these devices can be recognised as virtual only by their names.
    const std::vector<AudioDeviceInfo> devices{
        {1, "BlackHole 2ch", "bh", 0}, {2, "Loopback Audio", "lb", 0}, {3, "Microsoft Teams Audio", "teams", 0},
        {4, "VB-Cable", "vb", 0},      {5, "Soundflower (2ch)", "sf", 0}, {6, "My Virtual Out", "v", 0},
        {7, "Speakers", "spk", 0},
    };
    EXPECT_EQ(ids(OutputDeviceManager::filterOutputDevices(devices, false, {})), (std::vector<std::uint32_t>{7}));
    // The third argument lists IDs to keep although virtual devices are hidden: 1 and 6 survive,
    // while 2 to 5 are still dropped.
    EXPECT_EQ(ids(OutputDeviceManager::filterOutputDevices(devices, false, {1, 6})),
              (std::vector<std::uint32_t>{1, 6, 7}));
    EXPECT_EQ(OutputDeviceManager::filterOutputDevices(devices, true, {}).size(), devices.size());
}

TEST(OutputDeviceFilter, SameNameKeepsTheOutputTwinWhateverTheOrder) {
    // The trimmed name is the key; the ":output" UID wins over a plain one, never the other way.
    const AudioDeviceInfo plain{1, "Speakers", "A", 0};
    // Both names trim to "Speakers", so they count as one device. The survivor is returned
    // unaltered, with the trailing blank still in its name.
    const AudioDeviceInfo padded{2, "Speakers ", "A:output", 0};
    EXPECT_EQ(OutputDeviceManager::filterOutputDevices({plain, padded}, true, {}), std::vector{padded});
    EXPECT_EQ(OutputDeviceManager::filterOutputDevices({padded, plain}, true, {}), std::vector{padded});

    const AudioDeviceInfo input{3, "X", "X:input", 0};
    const AudioDeviceInfo output{4, "X", "X:output", 0};
    EXPECT_EQ(OutputDeviceManager::filterOutputDevices({input, output}, true, {}), std::vector{output});

    // Neither UID has the ":output" ending, so the device that comes first in the input stays.
    const AudioDeviceInfo first{5, "Dock", "dock-1", 0};
    const AudioDeviceInfo second{6, "Dock", "dock-2", 0};
    EXPECT_EQ(OutputDeviceManager::filterOutputDevices({first, second}, true, {}), std::vector{first});
}

// Plain byte order would give 5, 2, 4, 3, 1, 6: capitals before small letters and the accented É
// after "zeta". The expected order ignores case and places É between B and Z.
TEST(OutputDeviceFilter, SortsByNameIgnoringCaseInTheLanguagesOrder) {
    const std::vector<AudioDeviceInfo> devices{{1, "zeta", "z", 0},      {2, "Alpha", "a", 0},
                                               {3, "beta", "b", 0},      {4, "Beta 2", "b2", 0},
                                               {5, "ALPHA two", "a2", 0}, {6, "Écouteurs", "e", 0}};
    EXPECT_EQ(ids(OutputDeviceManager::filterOutputDevices(devices, true, {})),
              (std::vector<std::uint32_t>{2, 5, 3, 4, 6, 1}));
}

TEST(OutputDeviceNames, DisplayNames) {
    // Outer white space is trimmed before the other rules apply, so "  iMac Speakers\n" still
    // becomes "Built-in" and "  ( x ) y" counts as starting with a bracket. Trimming covers
    // Unicode blanks such as the no-break space too. A bracketed part is cut only when text
    // remains before it.
    const std::pair<const char*, const char*> cases[] = {
        {"MacBook Pro Speakers", "Built-in"},
        {"  iMac Speakers\n", "Built-in"},
        {"Mac Studio Speakers", "Built-in"},
        {"Macintosh Speakers", "Macintosh Speakers"},   // "Mac " needs its blank
        {"MacBook Pro speakers", "MacBook Pro speakers"},  // case-sensitive
        {"Dell U2720Q (DisplayPort)", "Dell U2720Q"},
        {"(Unnamed)", "(Unnamed)"},                      // nothing before "("
        {"  ( x ) y", "( x ) y"},
        {"Microsoft Teams Audio", "Teams"},
        {" Microsoft Teams Audio\t", "Teams"},
        {"microsoft teams audio", "microsoft teams audio"},  // aliases match exactly
        {"\u00A0Headphones\u3000", "Headphones"},
        {"Speakers", "Speakers"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(OutputDeviceManager::displayName(name), shown) << name;
}

// A known transport code settles the kind at once. The name is consulted only when the code is 0
// or not recognised, as with "abcd", where "HDMI 1" still yields a display.
TEST(OutputDeviceNames, KindsByTransportThenByName) {
    using Kind = OutputDeviceKind;
    struct Case {
        const char* name;
        std::uint32_t transport;
        Kind kind;
    };
    // The order of the name rules shows where a name fits several. "USB Thing" is built in because
    // its transport says so, while "USB Audio Codec" without a transport is USB by name. A name
    // that matches no rule ends as other.
    const Case cases[] = {
        {"Studio Display", fourCC("usb "), Kind::usb},  // the transport wins over the name
        {"Living Room", fourCC("airp"), Kind::airPlay},
        {"Headphones", fourCC("blea"), Kind::bluetooth},
        {"Headphones", fourCC("blue"), Kind::bluetooth},
        {"USB Thing", fourCC("bltn"), Kind::builtIn},
        {"TV", fourCC("dprt"), Kind::display},
        {"TV", fourCC("hdmi"), Kind::display},
        {"Dock", fourCC("thun"), Kind::display},
        {"Multi", fourCC("grup"), Kind::virtualDevice},
        {"Out", fourCC("virt"), Kind::virtualDevice},
        {"MacBook Air Speakers", 0, Kind::builtIn},
        {"AirPods Pro", 0, Kind::bluetooth},
        {"Bluetooth Speaker", 0, Kind::bluetooth},
        {"Beats Solo", 0, Kind::bluetooth},
        {"Monitor Out (virtual)", 0, Kind::display},  // "monitor" is matched before the virtual words
        {"HDMI 1", fourCC("abcd"), Kind::display},
        {"Display Audio", 0, Kind::display},
        {"USB Audio Codec", 0, Kind::usb},
        {"BlackHole 2ch", 0, Kind::virtualDevice},
        {"Speakers", 0, Kind::other},
    };
    for (const auto& [name, transport, kind] : cases) {
        EXPECT_EQ(OutputDeviceManager::deviceKind(name, transport), kind) << name;
    }
}

}  // namespace
}  // namespace harlune

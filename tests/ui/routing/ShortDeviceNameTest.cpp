#include <gtest/gtest.h>

#include "platform/coreaudio/AudioTypes.h"
#include "ui/routing/ShortDeviceName.h"

using namespace harlune;
using harlune::platform::fourCC;

TEST(ShortDeviceName, BuiltInSpeakersAreBuiltInAndOtherNamesTakeTheirShortForm) {
    const std::vector<std::tuple<std::string, std::uint32_t, QString>> cases{
        {"MacBook Pro Speakers", fourCC("bltn"), "Built-in"},
        // Built in by its transport, whatever the name's first word.
        {"Desk Speakers", fourCC("bltn"), "Built-in"},
        // Not built in: the device manager's short form, which keeps the name.
        {"Desk Speakers", fourCC("usb "), "Desk Speakers"},
        {"Built-in Output", fourCC("bltn"), "Built-in Output"},
        {"Mac Studio speakers", fourCC("bltn"), "Mac Studio speakers"},  // the suffix is case-sensitive
        {"Studio Display (HDMI)", fourCC("hdmi"), "Studio Display"},
        {"  Headphones  ", fourCC("blue"), "Headphones"},
    };
    for (const auto& [name, transport, shown] : cases) {
        EXPECT_EQ(ui::shortDeviceName({1, name, "uid", transport}), shown) << name;
    }
}

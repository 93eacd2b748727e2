/*
 * Fetches Core Audio property values and checks their byte sizes before any result is built from
 * them. Fixed-size values go through readScalar, which makes one read into a local variable.
 * Lists, strings and stream layouts go through readAnswer, which asks for the size first and then
 * reads into a block of that size. The two sizes it records let each caller judge the answer by
 * its own rule. Nothing is kept between calls.
 */
#include "audio/hal/PropertyReaders.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/AudioSystem.h"

namespace harlune {

using platform::AudioObjectID;
using platform::AudioPropertyAddress;
using platform::AudioSystem;

namespace {

template <typename T>
std::optional<T> readScalar(AudioSystem& system, AudioObjectID object, const AudioPropertyAddress& address) {
    T value{};
    std::uint32_t size = sizeof value;
    // `size` goes in as the room available and comes back as what was written. The equality test
    // matters because a short answer with an ok status would leave part of `value` at its initial
    // zero bytes and pass for a real reading.
    if (system.getPropertyData(object, address, &size, &value) != platform::status::ok || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

// One size query and one read into a block of the announced size. None when either call fails.
// `returned` is what the read reported, which a faulty answer may put above the block's size.
struct PropertyAnswer {
    std::uint32_t announced = 0;
    std::uint32_t returned = 0;
    std::vector<std::uint8_t> block;
};

std::optional<PropertyAnswer> readAnswer(AudioSystem& system, AudioObjectID object, const AudioPropertyAddress& address,
                                         std::uint32_t minimumSize) {
    PropertyAnswer answer;
    // A size below `minimumSize` ends the query before the read. A caller passing 0 accepts an
    // empty property as a valid answer.
    if (system.propertyDataSize(object, address, &answer.announced) != platform::status::ok ||
        answer.announced < minimumSize) {
        return std::nullopt;
    }
    answer.block.resize(answer.announced);
    // The read takes this field as the block's capacity and overwrites it with the reported size,
    // so it must be set again here. `announced` stays untouched for the callers to compare with.
    answer.returned = answer.announced;
    if (system.getPropertyData(object, address, &answer.returned, answer.block.data()) != platform::status::ok) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

std::optional<std::uint32_t> readUInt32Property(AudioSystem& system, AudioObjectID object, std::uint32_t selector,
                                                std::uint32_t scope, std::uint32_t element) {
    return readScalar<std::uint32_t>(system, object, {selector, scope, element});
}

std::optional<float> readFloat32Property(AudioSystem& system, AudioObjectID object, std::uint32_t selector,
                                         std::uint32_t scope, std::uint32_t element) {
    return readScalar<float>(system, object, {selector, scope, element});
}

std::optional<double> readFloat64Property(AudioSystem& system, AudioObjectID object, std::uint32_t selector,
                                          std::uint32_t scope, std::uint32_t element) {
    return readScalar<double>(system, object, {selector, scope, element});
}

std::vector<std::uint32_t> readUInt32ArrayProperty(AudioSystem& system, AudioObjectID object, std::uint32_t selector,
                                                   std::uint32_t scope, std::uint32_t element) {
    constexpr std::uint32_t idSize = sizeof(std::uint32_t);
    auto answer = readAnswer(system, object, {selector, scope, element}, idSize);
    // A list that shrank between the two calls is accepted: 12 bytes announced and 8 returned give
    // two IDs. A `returned` above `announced` must be refused, since the copy below would read
    // past the block.
    if (!answer || answer->announced % idSize != 0 || answer->returned == 0 || answer->returned > answer->announced ||
        answer->returned % idSize != 0) {
        return {};
    }
    std::vector<std::uint32_t> ids(answer->returned / idSize);
    std::memcpy(ids.data(), answer->block.data(), answer->returned);
    return ids;
}

std::optional<std::string> readStringProperty(AudioSystem& system, AudioObjectID object, std::uint32_t selector,
                                              std::uint32_t scope, std::uint32_t element) {
    // The minimum of 0 lets an empty string through as an empty string, which stays distinct from
    // none, the result of a failed read.
    auto answer = readAnswer(system, object, {selector, scope, element}, 0);
    if (!answer || answer->returned > answer->announced) return std::nullopt;
    return std::string(answer->block.begin(), answer->block.begin() + answer->returned);
}

std::optional<std::string> readDeviceUID(AudioSystem& system, AudioObjectID device) {
    return readStringProperty(system, device, platform::selector::uid, platform::scope::global,
                              platform::mainElement);
}

std::vector<int> streamChannelCounts(AudioSystem& system, AudioObjectID device, std::uint32_t scope) {
    constexpr std::size_t oneBuffer = platform::audioBufferListSize(1);
    auto answer = readAnswer(system, device, {platform::selector::streamLayout, scope, platform::mainElement},
                             std::uint32_t(oneBuffer));
    if (!answer) return {};

    // The claimed buffer count is bounded by the bytes actually returned, and never past the block.
    const std::size_t usable = std::min<std::size_t>(answer->returned, answer->block.size());
    // Past this check the bytes hold the count field and at least one buffer, so the copy of
    // `claimed` stays inside the block and the subtraction below cannot wrap around.
    if (usable < oneBuffer) return {};
    std::uint32_t claimed = 0;
    std::memcpy(&claimed, answer->block.data(), sizeof claimed);
    // Only the bytes after the list's header are divided into buffers, and a partial last one is
    // rounded away. A claim of 8 buffers in an answer with room for 2 yields two channel counts.
    const std::size_t fitting = (usable - platform::audioBufferListSize(0)) / sizeof(platform::AudioBuffer);
    const std::size_t count = std::min<std::size_t>(claimed, fitting);

    std::vector<int> channels;
    channels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        platform::AudioBuffer buffer{};
        // The size of a list of `i` buffers is also the offset of buffer `i`. Copying the bytes
        // out avoids reading a struct through a pointer into a plain byte block.
        std::memcpy(&buffer, answer->block.data() + platform::audioBufferListSize(i), sizeof buffer);
        channels.push_back(int(buffer.channels));
    }
    return channels;
}

}  // namespace harlune

/*
 * Checks the text and identity of AudioMixerError, an exception that carries a kind plus a payload
 * of either a status or text. description() and what() must agree, and equality must take in both
 * kind and payload.
 */
#include <gtest/gtest.h>

#include "audio/AudioMixerError.h"

namespace harlune {
namespace {

namespace status = platform::status;

TEST(AudioMixerErrorTest, DescriptionsPrintStatusesAsSignedDecimals) {
    // The value 0x80000000 has only the top bit set, so as a signed 32-bit number it must print as
    // -2147483648, not 2147483648. The route recovery case embeds two finished descriptions in one
    // sentence.
    const std::pair<AudioMixerError, std::string> cases[] = {
        {AudioMixerError::tapCreationFailed(status::illegalOperation), "Tap creation failed (OSStatus 1852797029)"},
        {AudioMixerError::aggregateDeviceCreationFailed(-1), "Aggregate device failed (OSStatus -1)"},
        {AudioMixerError::ioProc(status::unspecified), "IOProc error (OSStatus 2003329396)"},
        {AudioMixerError::ioProc(std::int32_t(0x80000000u)), "IOProc error (OSStatus -2147483648)"},
        {AudioMixerError::routeRecoveryFailed("Aggregate device failed (OSStatus -1)",
                                              "Core Audio could not release the previous audio session"),
         "Output change failed: Aggregate device failed (OSStatus -1). Restoring the previous output also failed: "
         "Core Audio could not release the previous audio session"},
        {AudioMixerError::resourceCleanupFailed(), "Core Audio could not release the previous audio session"},
        {AudioMixerError::tapUIDUnavailable(), "The audio tap has no UID"},
        {AudioMixerError::permissionDenied(), "System Audio Recording permission is required"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(AudioMixerErrorTest, ThrownAndComparedByCaseAndPayload) {
    try {
        throw AudioMixerError::ioProc(-1);
    } catch (const std::exception& thrown) {
        // Caught as std::exception, the error must still give back its own type with kind and
        // status intact.
        const auto* error = dynamic_cast<const AudioMixerError*>(&thrown);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), AudioMixerError::Kind::ioProc);
        EXPECT_EQ(error->status(), -1);
        EXPECT_EQ(*error, AudioMixerError::ioProc(-1));
        // Same kind with another status, then same status with another kind: either difference
        // makes two errors unequal.
        EXPECT_NE(*error, AudioMixerError::ioProc(0));
        EXPECT_NE(*error, AudioMixerError::tapCreationFailed(-1));
    }
}

}  // namespace
}  // namespace harlune

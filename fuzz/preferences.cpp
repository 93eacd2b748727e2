// The stored mixer preferences: whatever the bytes, decoding never fails, and the envelope it
// gives is written as a document that decodes to that same envelope.
#include <cstdint>
#include <cstdlib>

#include "preferences/MixerPreferencesDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace harlune;
    const auto [envelope, outcome] = MixerPreferencesDecoder::decode(platform::DefaultsData(data, data + size));
    if (const auto written = envelope.encode()) {
        const auto [again, againOutcome] = MixerPreferencesDecoder::decode(*written);
        if (!(again == envelope) || againOutcome.kind != MixerPreferencesRestoreOutcome::Kind::appliedFromDisk) std::abort();
    }
    return 0;
}

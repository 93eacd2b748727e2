// An identifier made safe for an audio object's name: never empty, only ASCII letters, digits,
// "-", "_" and ".", and sanitising it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio/hal/SanitizedIdentifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto safe = harlune::sanitizedIdentifier(std::string_view(reinterpret_cast<const char*>(data), size));
    if (safe.empty() || safe.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") != std::string::npos ||
        harlune::sanitizedIdentifier(safe) != safe) {
        std::abort();
    }
    return 0;
}

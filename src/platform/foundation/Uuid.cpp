#include "platform/foundation/Uuid.h"

#include <uuid/uuid.h>

#include <cstring>
#include <random>

namespace harlune::platform {

namespace {

// Seeded once per thread from the system's random source, so that minting an identifier takes
// neither a system call nor a lock.
std::mt19937_64 seededGenerator() {
    std::random_device source("/dev/urandom");
    std::seed_seq seed{source(), source(), source(), source(), source(), source(), source(), source()};
    return std::mt19937_64(seed);
}

}  // namespace

Uuid Uuid::random() {
    thread_local std::mt19937_64 generator = seededGenerator();
    Uuid uuid;
    for (std::size_t half = 0; half < 2; ++half) {
        const std::uint64_t word = generator();
        std::memcpy(uuid.bytes.data() + 8 * half, &word, sizeof word);
    }
    uuid.bytes[6] = std::uint8_t((uuid.bytes[6] & 0x0F) | 0x40);  // version 4: random
    uuid.bytes[8] = std::uint8_t((uuid.bytes[8] & 0x3F) | 0x80);  // the variant of RFC 4122
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // uuid_parse reads a NUL-terminated string; check the exact shape first so that nothing
    // before or after the 36 characters slips through.
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphenAt = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hyphenAt ? c != '-' : !hex) return std::nullopt;
    }
    const std::string terminated(text);
    Uuid uuid;
    if (uuid_parse(terminated.c_str(), uuid.bytes.data()) != 0) return std::nullopt;
    return uuid;
}

std::string Uuid::string() const {
    char text[37];
    uuid_unparse_upper(bytes.data(), text);
    return text;
}

}  // namespace harlune::platform

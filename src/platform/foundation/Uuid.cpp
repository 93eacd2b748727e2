#include "platform/foundation/Uuid.h"

#include <uuid/uuid.h>

namespace harlune::platform {

Uuid Uuid::random() {
    Uuid uuid;
    uuid_generate_random(uuid.bytes.data());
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

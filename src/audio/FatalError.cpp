/*
 * Writes the message to standard error, then aborts, which skips destructors and exit handlers.
 */
#include "audio/FatalError.h"

#include <cstdio>
#include <cstdlib>

namespace harlune {

void fatalError(std::string_view message) noexcept {
    // A string_view need not end in a null character, so the precision bounds the read.
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

}  // namespace harlune

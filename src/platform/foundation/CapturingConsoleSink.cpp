/*
 * Gathers console lines in a mutex-guarded vector, installing itself as the ConsoleLog sink for
 * its whole lifetime.
 */
#include "platform/foundation/CapturingConsoleSink.h"

namespace harlune::platform {

CapturingConsoleSink::CapturingConsoleSink() : previous_(ConsoleLog::replaceSink(this)) {}

CapturingConsoleSink::~CapturingConsoleSink() {
    // Nested captures must end in reverse order, or a sink already destroyed could be put back.
    ConsoleLog::replaceSink(previous_);
}

void CapturingConsoleSink::write(std::string_view line) {
    std::lock_guard guard(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> CapturingConsoleSink::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

void CapturingConsoleSink::clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
}

}  // namespace harlune::platform

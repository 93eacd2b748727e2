#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/ConsoleLog.h"

namespace harlune::platform {

// For tests: while it lives, every console line lands here instead of standard error. Restores the
// previous sink when destroyed.
class CapturingConsoleSink final : public ConsoleSink {
public:
    CapturingConsoleSink();
    ~CapturingConsoleSink() override;

    CapturingConsoleSink(const CapturingConsoleSink&) = delete;
    CapturingConsoleSink& operator=(const CapturingConsoleSink&) = delete;

    void write(std::string_view line) override;

    // The lines written so far, oldest first.
    std::vector<std::string> lines() const;
    void clear();

private:
    ConsoleSink* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace harlune::platform

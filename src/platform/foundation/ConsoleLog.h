#pragma once

#include <string>
#include <string_view>

namespace harlune::platform {

// Where console lines go: standard error, or a test's capture.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(std::string_view line) = 0;
};

// The system-console lines ("Harlune: ...") of the parts that report outside the diagnostics log,
// such as the property listeners and a local diagnostics log that cannot be written. Lines go to
// standard error unless a sink replaces it.
class ConsoleLog {
public:
    static void write(std::string_view line);
    // Sends later lines to `sink` (none: standard error) and returns the sink it replaces.
    static ConsoleSink* replaceSink(ConsoleSink* sink);
};

}  // namespace harlune::platform

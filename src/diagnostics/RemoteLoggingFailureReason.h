#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace harlune {

// Why an upload failed: a response with a status outside 200-299, or no response at all (a network
// error, the timeout, cancellation).
struct RemoteLoggingFailureReason {
    // The HTTP status; none for a transport failure.
    std::optional<int> status;

    static RemoteLoggingFailureReason httpStatus(int status) { return {status}; }
    static RemoteLoggingFailureReason transport() { return {}; }

    bool operator==(const RemoteLoggingFailureReason&) const = default;

    // Seconds to wait before the next try, or none when the batch is to be discarded. Transport
    // failures, 429 and 5xx wait 2 s doubling with every attempt up to 300 s, plus `jitter`; an
    // attempt of 1 or less counts as 1, and the delay is never negative.
    std::optional<double> retryDelay(std::int64_t attempt, double jitter) const;

    // "transport", or "http:" followed by the status.
    std::string metadataText() const;
};

}  // namespace harlune

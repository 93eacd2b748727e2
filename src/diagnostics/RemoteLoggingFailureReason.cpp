#include "diagnostics/RemoteLoggingFailureReason.h"

#include <algorithm>

namespace harlune {

std::optional<double> RemoteLoggingFailureReason::retryDelay(std::int64_t attempt, double jitter) const {
    const bool retryable = !status || *status == 429 || (*status >= 500 && *status <= 599);
    if (!retryable) return std::nullopt;
    // 2 x 2^8 is past the cap already, so the shift never grows with the attempt count.
    const std::int64_t doublings = std::clamp<std::int64_t>(attempt - 1, 0, 8);
    const double base = std::min(double(std::int64_t{2} << doublings), 300.0);
    return std::max(0.0, base + jitter);
}

std::string RemoteLoggingFailureReason::metadataText() const {
    return status ? "http:" + std::to_string(*status) : "transport";
}

}  // namespace harlune

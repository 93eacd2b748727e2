#pragma once

namespace harlune {

// How long a row whose application went silent stays listed. The application keeps rows 120 s.
struct SessionRetentionPolicy {
    double graceInterval = 0.0;  // seconds after the row was last active

    bool operator==(const SessionRetentionPolicy&) const = default;
};

}  // namespace harlune

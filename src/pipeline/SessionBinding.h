#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace harlune {

class AppAudioSession;

// What serves one row (or the residual system audio): its process tap and the session that plays
// it. Shared by reference: the pipeline owns it, the coordinator reads it to push output volumes.
// Main thread only.
struct SessionBinding {
    explicit SessionBinding(std::uint32_t stateID) : stateID(stateID) {}
    SessionBinding(const SessionBinding&) = delete;
    SessionBinding& operator=(const SessionBinding&) = delete;

    // The row's id; 0 for the residual binding.
    const std::uint32_t stateID;
    // The tap now serving the row; 0 when there is none (the next refresh then rebuilds).
    std::uint32_t tapID = 0;
    std::string tapUID{};  // empty with no tap
    // The process objects the tap covers, in group order; for the residual tap, the excluded ones.
    std::vector<std::uint32_t> sourceProcessObjectIDs{};
    std::shared_ptr<AppAudioSession> session{};

    // Forgets the tap, which the caller has handed on or which no longer exists.
    void clearTap() {
        tapID = 0;
        tapUID.clear();
        sourceProcessObjectIDs.clear();
    }
};

}  // namespace harlune

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace harlune {

class AppAudioSession;

// The sessions whose Core Audio resources could not be released yet. Holding them here keeps each
// one alive, with the IOProc that may still point at it, until a retry releases everything, even
// when its owner has let it go. One instance for the whole run. The lock guards only the
// dictionary: a session is never destroyed while it is held.
class PendingAudioSessionCleanup {
public:
    // Created on first use and never destroyed: a session still pending when the program exits
    // stays as it is (nothing waits for pending clean-ups).
    static PendingAudioSessionCleanup& shared();

    void insert(std::shared_ptr<AppAudioSession> session);
    void remove(const AppAudioSession* session);
    bool contains(const AppAudioSession* session) const;
    std::size_t count() const;

    // After the audio service restarted: the objects the sessions hold no longer exist, so every
    // registered session forgets them without a Core Audio call, and the registry empties. Main
    // thread.
    void abandonAll();

private:
    mutable std::mutex lock_;
    std::unordered_map<const AppAudioSession*, std::shared_ptr<AppAudioSession>> sessions_;
};

}  // namespace harlune

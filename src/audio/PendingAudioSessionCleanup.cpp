/*
 * Keeps a locked map of shared session pointers, keyed by address. Removing or abandoning moves
 * the pointers out under the lock and lets go of them after it, so session code never runs while
 * the lock is held.
 */
#include "audio/PendingAudioSessionCleanup.h"

#include <utility>
#include <vector>

#include "audio/AppAudioSession.h"

namespace harlune {

PendingAudioSessionCleanup& PendingAudioSessionCleanup::shared() {
    // Allocated and never deleted, so no static destructor releases the sessions at exit.
    static auto* registry = new PendingAudioSessionCleanup;
    return *registry;
}

void PendingAudioSessionCleanup::insert(std::shared_ptr<AppAudioSession> session) {
    // Taken before the move below empties the pointer.
    const AppAudioSession* key = session.get();
    std::lock_guard guard(lock_);
    // A session already registered keeps its existing entry.
    sessions_.try_emplace(key, std::move(session));
}

void PendingAudioSessionCleanup::remove(const AppAudioSession* session) {
    // The reference is dropped after unlocking: it may be the last one, and a session's destructor
    // takes other locks.
    decltype(sessions_)::node_type released;
    {
        std::lock_guard guard(lock_);
        released = sessions_.extract(session);
    }
}

bool PendingAudioSessionCleanup::contains(const AppAudioSession* session) const {
    std::lock_guard guard(lock_);
    return sessions_.contains(session);
}

std::size_t PendingAudioSessionCleanup::count() const {
    std::lock_guard guard(lock_);
    return sessions_.size();
}

void PendingAudioSessionCleanup::abandonAll() {
    // Declared outside the locked block so that abandon() and any last release run unlocked.
    std::vector<std::shared_ptr<AppAudioSession>> sessions;
    {
        std::lock_guard guard(lock_);
        for (auto& entry : sessions_) sessions.push_back(std::move(entry.second));
        sessions_.clear();
    }
    for (const auto& session : sessions) session->abandon();
}

}  // namespace harlune

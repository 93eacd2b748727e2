#pragma once

namespace harlune::platform {

// Whether the calling thread is running an audio I/O cycle. The simulated audio system marks its
// I/O threads (and a test's thread while it runs manual cycles) so that tests can prove the render
// allocates nothing and takes no lock there.
bool isRealtimeThread() noexcept;

// Marks the calling thread as a real-time thread while it lives; scopes nest.
class RealtimeThreadScope {
public:
    RealtimeThreadScope() noexcept;
    ~RealtimeThreadScope();
    RealtimeThreadScope(const RealtimeThreadScope&) = delete;
    RealtimeThreadScope& operator=(const RealtimeThreadScope&) = delete;

private:
    bool previous_;
};

}  // namespace harlune::platform

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/MasterAudioParameters.h"
#include "audio/RealtimeAtomicWrappers.h"
#include "audio/RealtimeAudioParameters.h"
#include "audio/StereoOutputRoutingSnapshotBox.h"
#include "audio/SyncDelayMilliseconds.h"
#include "platform/coreaudio/AudioTypes.h"

namespace harlune {

// One buffer of an I/O cycle, as the audio system hands it to an IOProc: `channels` interleaved
// 32-bit float channels in `byteSize` bytes at `data` (which may be null).
using RenderBuffer = platform::AudioBuffer;

// The gain a session renders at: 0 when the row or the master is muted, else the row's volume times
// the master gain; a product that is not a finite number counts as 0.
float currentGain(const RealtimeAudioParameters& parameters, const MasterAudioParameters& master) noexcept;

// The render of one session and everything it touches: the cells it shares with the main thread,
// the routing snapshot cell, and the scratch planes and delay rings that the main thread sizes
// while the session's IOProc is not running. render() runs on the audio I/O thread and never
// allocates, frees, locks or waits; every other member function runs on the main thread.
class SessionRender {
public:
    static constexpr int minimumScratchFrames = 4096;
    // The longest sync delay in frames at `sampleRate`: what the history must hold.
    static int maximumDelayFrames(double sampleRate) noexcept {
        return static_cast<int>(maximumSyncDelayMilliseconds / 1000.0 * sampleRate);
    }

    // Stops the program when a request cell cannot be allocated; `renderingEnabled` is absent
    // when its cell cannot be, and starts false.
    SessionRender(std::shared_ptr<RealtimeAudioParameters> parameters,
                  std::shared_ptr<MasterAudioParameters> master);

    // Grows the scratch to at least `frames` (and at least 4096) per plane, zeroed. Never shrinks.
    void ensureScratchCapacity(int frames);

    // Sizes both rings to the longest delay at the rate plus the scratch (so a whole cycle fits
    // behind the longest delay), and empties them. A rate that is not finite or not above 1000 Hz
    // counts as 48000 Hz.
    void prepareHistory(double sampleRate);

    // The gain the next cycle's ramp starts from.
    void setLastGain(float gain) noexcept { lastGain_ = gain; }

    // One I/O cycle: the tap buffer among `inputs`, mixed into every buffer of `outputs`.
    void render(std::span<const RenderBuffer> inputs, std::span<RenderBuffer> outputs) noexcept;

    // Fills `frames` delayed frames into `left` and `right` from the rings, fading from the
    // transition's old delay to its new one. `cycleStart` is the ring position of this cycle's
    // first frame.
    void crossfadeDelayed(int cycleStart, int frames, float* left, float* right,
                          OutputDelayTransition& transition) noexcept;

    int mixBufFrames() const noexcept { return mixBufFrames_; }
    int historyCapacity() const noexcept { return historyCapacity_; }
    double sampleRate() const noexcept { return sampleRate_; }
    float lastGain() const noexcept { return lastGain_; }

    const std::shared_ptr<RealtimeAudioParameters> parameters;
    const std::shared_ptr<MasterAudioParameters> master;
    std::optional<AtomicBool> renderingEnabled;
    // Raised by the render (released, after oversizedFrameCount) and cleared by the main thread,
    // which acquires it before it reads the count.
    AtomicBool recoveryRequested;
    AtomicFloat oversizedFrameCount;  // frames of a tap buffer larger than the scratch
    AtomicReference<StereoOutputRoutingSnapshotBox> routingSnapshot;

private:
    // The cycle without zeroing: writes frames 0 to the returned count of every buffer that takes
    // them (0 when it gives up).
    int mix(std::span<const RenderBuffer> inputs, std::span<RenderBuffer> outputs) noexcept;
    int stopCycle(bool requestRecovery) noexcept;
    // Whether a stream with `delay` plays this cycle's frames as they come: no fade under way, and
    // no delay that the history holds.
    bool playsUndelayed(int delay, const OutputDelayTransition& transition) const noexcept;
    // The first output that plays undelayed, as plain left and right, into a buffer holding a
    // frame; -1 when there is none.
    int firstUndelayedStereoStream(const StereoOutputRoutingSnapshotBox& box,
                                   std::span<RenderBuffer> outputs) const noexcept;
    void writeHistory(const float* left, const float* right, int frames) noexcept;
    void readHistory(int start, int frames, float* left, float* right) const noexcept;
    float* plane(int index) noexcept { return mixBuf_.data() + static_cast<std::size_t>(index) * mixBufFrames_; }

    std::vector<float> mixBuf_;  // left, right, delayed left, delayed right
    int mixBufFrames_ = 0;
    std::vector<float> historyL_;
    std::vector<float> historyR_;
    int historyCapacity_ = 0;
    int historyWrite_ = 0;
    double sampleRate_ = 48000.0;
    float lastGain_ = 1.0f;
};

}  // namespace harlune

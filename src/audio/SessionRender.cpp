#include "audio/SessionRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/RenderKernels.h"

namespace harlune {

namespace {

constexpr const char* allocationFailure = "Failed to allocate session render atomics";

int frameCount(const RenderBuffer& buffer) noexcept {
    return static_cast<int>(buffer.byteSize / sizeof(float) / std::max<std::uint32_t>(buffer.channels, 1));
}

int channelsOf(const RenderBuffer& buffer) noexcept {
    return static_cast<int>(std::max<std::uint32_t>(buffer.channels, 1));
}

// The frames every output buffer plays this cycle: as many as the shortest buffer that holds a
// frame, at most `frames`; 0 when none holds one.
int playableFrames(std::span<const RenderBuffer> outputs, int frames) noexcept {
    int played = frames;
    bool anyFrame = false;
    for (const RenderBuffer& buffer : outputs) {
        const int n = frameCount(buffer);
        if (n < 1) continue;
        anyFrame = true;
        played = std::min(played, n);
    }
    return anyFrame ? played : 0;
}

// A stream's software gain for this cycle's `frames` frames, from where the last cycle left it to
// its target, where the next cycle starts.
render::GainRamp takeGainRamp(OutputGainRamp& ramp, int frames) noexcept {
    const float target = ramp.target.value();
    return render::GainRamp::between(std::exchange(ramp.previousGain, target), target, frames);
}

// A position less than one ring length outside the ring, brought into it (without a division,
// which would cost more than a short cycle's loops).
int ringPosition(int position, int capacity) noexcept {
    if (position < 0) return position + capacity;
    return position >= capacity ? position - capacity : position;
}

}  // namespace

float currentGain(const RealtimeAudioParameters& parameters, const MasterAudioParameters& master) noexcept {
    if (parameters.muted.value() || master.muted.value()) return 0.0f;
    const float gain = parameters.volume.value() * master.gain.value();
    return std::isfinite(gain) ? gain : 0.0f;
}

SessionRender::SessionRender(std::shared_ptr<RealtimeAudioParameters> parameters,
                             std::shared_ptr<MasterAudioParameters> master)
    : parameters(std::move(parameters)),
      master(std::move(master)),
      renderingEnabled(AtomicBool::make(false)),
      recoveryRequested(requireCell(AtomicBool::make(false), allocationFailure)),
      oversizedFrameCount(requireCell(AtomicFloat::make(0.0f), allocationFailure)) {
    ensureScratchCapacity(minimumScratchFrames);
}

void SessionRender::ensureScratchCapacity(int frames) {
    const int wanted = std::max(frames, minimumScratchFrames);
    if (mixBufFrames_ >= wanted) return;
    mixBuf_.assign(4 * static_cast<std::size_t>(wanted), 0.0f);
    mixBufFrames_ = wanted;
}

void SessionRender::prepareHistory(double sampleRate) {
    sampleRate_ = std::isfinite(sampleRate) && sampleRate > 1000.0 ? sampleRate : 48000.0;
    historyCapacity_ = maximumDelayFrames(sampleRate_) + mixBufFrames_;
    historyL_.assign(static_cast<std::size_t>(historyCapacity_), 0.0f);
    historyR_.assign(static_cast<std::size_t>(historyCapacity_), 0.0f);
    historyWrite_ = 0;
}

int SessionRender::stopCycle(bool requestRecovery) noexcept {
    if (requestRecovery) recoveryRequested.setValueReleasing(true);  // after any oversized frame count
    parameters->peak.setValue(0.0f);
    return 0;
}

void SessionRender::render(std::span<const RenderBuffer> inputs, std::span<RenderBuffer> outputs) noexcept {
    const int played = mix(inputs, outputs);
    // Whatever the mix did not write is silence: every buffer of a cycle it gave up on, and the
    // frames of a buffer beyond those played.
    for (RenderBuffer& buffer : outputs) {
        if (!buffer.data) continue;
        const int written = std::min(frameCount(buffer), played);
        const std::uint32_t start = static_cast<std::uint32_t>(written * channelsOf(buffer)) * sizeof(float);
        if (start < buffer.byteSize) std::memset(static_cast<char*>(buffer.data) + start, 0, buffer.byteSize - start);
    }
}

int SessionRender::mix(std::span<const RenderBuffer> inputs, std::span<RenderBuffer> outputs) noexcept {
    if (!renderingEnabled || !renderingEnabled->value()) return 0;

    StereoOutputRoutingSnapshotBox* const box = routingSnapshot.acquire();
    if (!box) return stopCycle(false);
    const StereoOutputRoutingSnapshot& snapshot = box->snapshot;
    if (outputs.size() != snapshot.channelCounts.size()) return stopCycle(true);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (static_cast<int>(outputs[k].channels) != snapshot.channelCounts[k]) return stopCycle(true);
    }
    const int tapIndex = box->tapInputBufferIndex;
    if (tapIndex < 0 || static_cast<std::size_t>(tapIndex) >= inputs.size()) return stopCycle(false);
    const RenderBuffer& tap = inputs[static_cast<std::size_t>(tapIndex)];
    const int tapChannels = channelsOf(tap);
    const int frames = frameCount(tap);
    if (frames < 1) return stopCycle(false);
    if (frames > mixBufFrames_) {
        oversizedFrameCount.setValue(static_cast<float>(frames));
        return stopCycle(true);
    }

    // The row's gain, ramped across the buffer from where the last cycle ended.
    const float target = currentGain(*parameters, *master);
    const render::GainRamp rowGain = render::GainRamp::between(lastGain_, target, frames);
    lastGain_ = target;
    // Every output buffer plays the same first frames of the cycle: as many as the shortest holds.
    const int played = playableFrames(outputs, frames);

    // When this cycle's frames fit in the rings without wrapping, they are mixed there directly,
    // and the rings serve as the left and right planes.
    const bool inRings = historyCapacity_ > 0 && historyWrite_ + frames <= historyCapacity_;
    float* const left = inRings ? historyL_.data() + historyWrite_ : plane(0);
    float* const right = inRings ? historyR_.data() + historyWrite_ : plane(1);
    const auto* tapData = static_cast<const float*>(tap.data);
    float peak = 0.0f;  // after the row gain, before any stream's own gain
    // One stereo stream that plays the tap as it comes is written in the same pass as the planes.
    int written = -1;
    if (tapData && tapChannels >= 2) {
        int begin = 0;
        if (played > 0) written = firstUndelayedStereoStream(*box, outputs);
        if (written >= 0) {
            const auto k = static_cast<std::size_t>(written);
            peak = render::rampStereoInterleaved(tapData, tapChannels, left, right, static_cast<float*>(outputs[k].data),
                                                 played, rowGain, takeGainRamp(*box->outputGains[k], played));
            begin = played;
        }
        if (begin < frames) {
            peak = std::max(peak, render::rampStereo(tapData, tapChannels, left, right, begin, frames, rowGain));
        }
    } else {
        if (tapData) {
            render::rampMultiply(tapData, 1, left, rowGain);
        } else {
            std::fill_n(left, frames, 0.0f);
        }
        if (tapChannels >= 2) {
            std::fill_n(right, frames, 0.0f);
        } else if (static_cast<std::size_t>(tapIndex) + 1 < inputs.size()) {
            // A mono or non-interleaved tap: the next buffer carries the right channel.
            const RenderBuffer& second = inputs[static_cast<std::size_t>(tapIndex) + 1];
            const int n = second.data ? std::min(frameCount(second), frames) : 0;
            if (n > 0) {
                render::rampMultiply(static_cast<const float*>(second.data), channelsOf(second), right,
                                     render::GainRamp::between(rowGain.start, target, n));
            }
            std::fill(right + n, right + frames, 0.0f);
        } else {
            std::copy_n(left, frames, right);
        }
        peak = render::maxMagnitude(left, right, frames);
    }
    parameters->peak.setValue(peak);

    // This cycle's first frame in the ring. Every path below plays the same frames 0..U of this
    // cycle, so delayed reads start from here, not from the end of the U frames played.
    int cycleStart = 0;
    if (historyCapacity_ > 0) {
        cycleStart = historyWrite_;
        if (inRings) {
            historyWrite_ = ringPosition(historyWrite_ + frames, historyCapacity_);
        } else {
            writeHistory(left, right, frames);
        }
    }
    if (played < 1) return 0;

    float* const delayedLeft = plane(2);
    float* const delayedRight = plane(3);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (static_cast<int>(k) == written) continue;
        RenderBuffer& buffer = outputs[k];
        const int delay = snapshot.delayFrames[k];
        OutputDelayTransition& transition = *box->outputDelays[k];

        const float* sourceLeft = left;
        const float* sourceRight = right;
        if (playsUndelayed(delay, transition)) {
            // The planes as mixed.
        } else if (!transition.isSettled() || delay != transition.to) {
            if (delay != transition.to) {
                transition.from = transition.to;
                transition.to = delay;
                transition.progress = 0;
            }
            crossfadeDelayed(cycleStart, played, delayedLeft, delayedRight, transition);
            sourceLeft = delayedLeft;
            sourceRight = delayedRight;
        } else {
            const int start = ringPosition(cycleStart - delay, historyCapacity_);
            if (start + played <= historyCapacity_) {
                // The frames lie in one piece of the rings: play them from there.
                sourceLeft = historyL_.data() + start;
                sourceRight = historyR_.data() + start;
            } else {
                readHistory(start, played, delayedLeft, delayedRight);
                sourceLeft = delayedLeft;
                sourceRight = delayedRight;
            }
        }

        const int n = std::min(frameCount(buffer), played);
        if (!buffer.data || n < 1) continue;
        auto* const out = static_cast<float*>(buffer.data);
        const render::GainRamp gain = takeGainRamp(*box->outputGains[k], n);
        // The buffer has the stream's channels (checked above), and the snapshot names a source for each.
        const int channels = snapshot.channelCounts[k];
        const StereoOutputSource* const sources = snapshot.sources.data() + snapshot.sourceOffsets[k];
        const auto planeOf = [&](StereoOutputSource source) {
            return source == StereoOutputSource::left ? sourceLeft : sourceRight;
        };
        if (channels == 2 && sources[0] != StereoOutputSource::monoMix && sources[1] != StereoOutputSource::monoMix) {
            render::interleave(planeOf(sources[0]), planeOf(sources[1]), out, gain);
        } else {
            for (int j = 0; j < channels; ++j) {
                const StereoOutputSource source = sources[j];
                if (source == StereoOutputSource::monoMix) {
                    render::mixToChannel(sourceLeft, sourceRight, out, channels, j, gain);
                } else {
                    render::copyToChannel(planeOf(source), out, channels, j, gain);
                }
            }
        }
    }
    return played;
}

bool SessionRender::playsUndelayed(int delay, const OutputDelayTransition& transition) const noexcept {
    if (historyCapacity_ < 1) return true;
    if (!transition.isSettled() || delay != transition.to) return false;  // a fade
    // A delay the history cannot hold is not played at all.
    return delay < 1 || historyCapacity_ - mixBufFrames_ < delay;
}

int SessionRender::firstUndelayedStereoStream(const StereoOutputRoutingSnapshotBox& box,
                                              std::span<RenderBuffer> outputs) const noexcept {
    const StereoOutputRoutingSnapshot& snapshot = box.snapshot;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const StereoOutputSource* const sources = snapshot.sources.data() + snapshot.sourceOffsets[k];
        if (outputs[k].data && frameCount(outputs[k]) >= 1 && snapshot.channelCounts[k] == 2 &&
            sources[0] == StereoOutputSource::left && sources[1] == StereoOutputSource::right &&
            playsUndelayed(snapshot.delayFrames[k], *box.outputDelays[k])) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

void SessionRender::crossfadeDelayed(int cycleStart, int frames, float* left, float* right,
                                     OutputDelayTransition& transition) noexcept {
    const int capacity = historyCapacity_;
    const int done = transition.progress;
    const int span = transition.fadeFrames - 1;
    // The frames before the fade's last step blend the two delays; from that step on the new delay
    // plays alone.
    const int fading = std::clamp(span - done, 0, frames);
    const float stepSize = 1.0f / static_cast<float>(span);
    int oldPosition = ringPosition(cycleStart - transition.from, capacity);
    int newPosition = ringPosition(cycleStart - transition.to, capacity);
    for (int i = 0; i < fading;) {
        // A piece ends where either read position wraps around the ring.
        const int piece = std::min({fading - i, capacity - oldPosition, capacity - newPosition});
        render::crossfade(historyL_.data() + oldPosition, historyR_.data() + oldPosition,
                          historyL_.data() + newPosition, historyR_.data() + newPosition, left + i, right + i, piece,
                          done + i, stepSize);
        i += piece;
        oldPosition = ringPosition(oldPosition + piece, capacity);
        newPosition = ringPosition(newPosition + piece, capacity);
    }
    readHistory(newPosition, frames - fading, left + fading, right + fading);
    transition.progress = std::min(transition.fadeFrames, done + frames);
}

void SessionRender::writeHistory(const float* left, const float* right, int frames) noexcept {
    int done = 0;
    while (done < frames) {
        const int piece = std::min(frames - done, historyCapacity_ - historyWrite_);
        std::copy_n(left + done, piece, historyL_.data() + historyWrite_);
        std::copy_n(right + done, piece, historyR_.data() + historyWrite_);
        done += piece;
        historyWrite_ = ringPosition(historyWrite_ + piece, historyCapacity_);
    }
}

void SessionRender::readHistory(int start, int frames, float* left, float* right) const noexcept {
    int position = ringPosition(start, historyCapacity_);
    int done = 0;
    while (done < frames) {
        const int piece = std::min(frames - done, historyCapacity_ - position);
        std::copy_n(historyL_.data() + position, piece, left + done);
        std::copy_n(historyR_.data() + position, piece, right + done);
        done += piece;
        position = ringPosition(position + piece, historyCapacity_);
    }
}

}  // namespace harlune

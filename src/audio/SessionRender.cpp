#include "audio/SessionRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

float rampStep(float from, float to, int frames) noexcept {
    return frames < 2 ? 0.0f : (to - from) / static_cast<float>(frames - 1);
}

int ringPosition(int position, int capacity) noexcept {
    const int wrapped = position % capacity;
    return wrapped < 0 ? wrapped + capacity : wrapped;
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
    historyCapacity_ = static_cast<int>(sampleRate_) + mixBufFrames_;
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
        std::memset(static_cast<char*>(buffer.data) + start, 0, buffer.byteSize - start);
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
    const float previous = lastGain_;
    lastGain_ = target;
    const float step = rampStep(previous, target, frames);
    // When this cycle's frames fit in the rings without wrapping, they are mixed there directly,
    // and the rings serve as the left and right planes.
    const bool inRings = historyCapacity_ > 0 && historyWrite_ + frames <= historyCapacity_;
    float* const left = inRings ? historyL_.data() + historyWrite_ : plane(0);
    float* const right = inRings ? historyR_.data() + historyWrite_ : plane(1);
    const auto* tapData = static_cast<const float*>(tap.data);
    float peak = 0.0f;  // after the row gain, before any stream's own gain
    if (tapData && tapChannels >= 2) {
        peak = render::rampStereo(tapData, tapChannels, left, right, frames, previous, step, target);
    } else {
        if (tapData) {
            render::rampMultiply(tapData, 1, left, frames, previous, step, target);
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
                render::rampMultiply(static_cast<const float*>(second.data), channelsOf(second), right, n, previous,
                                     rampStep(previous, target, n), target);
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
            historyWrite_ = (historyWrite_ + frames) % historyCapacity_;
        } else {
            writeHistory(left, right, frames);
        }
    }

    int played = frames;
    bool anyFrame = false;
    for (const RenderBuffer& buffer : outputs) {
        const int n = frameCount(buffer);
        if (n < 1) continue;
        anyFrame = true;
        played = std::min(played, n);
    }
    if (!anyFrame) return 0;

    float* const delayedLeft = plane(2);
    float* const delayedRight = plane(3);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        RenderBuffer& buffer = outputs[k];
        const int delay = snapshot.delayFrames[k];
        OutputDelayTransition& transition = *box->outputDelays[k];

        const float* sourceLeft = left;
        const float* sourceRight = right;
        if ((!transition.isSettled() || delay != transition.to) && historyCapacity_ > 0) {
            if (delay != transition.to) {
                transition.from = transition.to;
                transition.to = delay;
                transition.progress = 0;
            }
            crossfadeDelayed(cycleStart, played, delayedLeft, delayedRight, transition);
            sourceLeft = delayedLeft;
            sourceRight = delayedRight;
        } else if (delay >= 1 && historyCapacity_ - mixBufFrames_ >= delay) {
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
        // The buffer has the stream's channels (checked above), and the snapshot names a source for each.
        const int channels = snapshot.channelCounts[k];
        const StereoOutputSource* const sources = snapshot.sources.data() + snapshot.sourceOffsets[k];
        const auto planeOf = [&](StereoOutputSource source) {
            return source == StereoOutputSource::left ? sourceLeft : sourceRight;
        };
        if (channels == 2 && sources[0] != StereoOutputSource::monoMix && sources[1] != StereoOutputSource::monoMix) {
            render::interleave(planeOf(sources[0]), planeOf(sources[1]), out, n);
        } else {
            for (int j = 0; j < channels; ++j) {
                const StereoOutputSource source = sources[j];
                if (source == StereoOutputSource::monoMix) {
                    render::mixToChannel(sourceLeft, sourceRight, out, channels, j, n);
                } else {
                    render::copyToChannel(planeOf(source), out, channels, j, n);
                }
            }
        }

        OutputGainRamp& ramp = *box->outputGains[k];
        const float gainTarget = ramp.target.value();
        const float gainPrevious = ramp.previousGain;
        ramp.previousGain = gainTarget;
        if (gainPrevious == 1.0f && gainTarget == 1.0f) continue;
        render::rampScaleInterleaved(out, channels, n, gainPrevious, rampStep(gainPrevious, gainTarget, n), gainTarget);
    }
    return played;
}

void SessionRender::crossfadeDelayed(int cycleStart, int frames, float* left, float* right,
                                     OutputDelayTransition& transition) noexcept {
    const int capacity = historyCapacity_;
    int oldPosition = ringPosition(cycleStart - transition.from, capacity);
    int newPosition = ringPosition(cycleStart - transition.to, capacity);
    const int fade = transition.fadeFrames;
    const float span = static_cast<float>(fade - 1);
    for (int i = 0; i < frames; ++i) {
        const int done = transition.progress;
        transition.progress = std::min(fade, done + 1);
        const float x = static_cast<float>(std::min(fade - 1, done)) / span;
        left[i] = historyL_[static_cast<std::size_t>(newPosition)] * x + historyL_[static_cast<std::size_t>(oldPosition)] * (1.0f - x);
        right[i] = historyR_[static_cast<std::size_t>(newPosition)] * x + historyR_[static_cast<std::size_t>(oldPosition)] * (1.0f - x);
        if (++oldPosition == capacity) oldPosition = 0;
        if (++newPosition == capacity) newPosition = 0;
    }
}

void SessionRender::writeHistory(const float* left, const float* right, int frames) noexcept {
    int done = 0;
    while (done < frames) {
        const int piece = std::min(frames - done, historyCapacity_ - historyWrite_);
        std::copy_n(left + done, piece, historyL_.data() + historyWrite_);
        std::copy_n(right + done, piece, historyR_.data() + historyWrite_);
        done += piece;
        historyWrite_ = (historyWrite_ + piece) % historyCapacity_;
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
        position = (position + piece) % historyCapacity_;
    }
}

}  // namespace harlune

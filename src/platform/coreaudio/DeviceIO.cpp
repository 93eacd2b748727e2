/*
 * Runs the audio cycles of one device from a plan that can be swapped while they run. publish()
 * installs a plan and, in realtime mode, starts or wakes the thread; otherwise the caller drives
 * the cycles. runIOProcs() renders the inputs, calls the IOProcs and writes their summed outputs
 * to the buses; play() then reads the buses, adds direct sources, applies gains and records.
 * play() also advances the timelines, so it comes second: inputs are rendered from positions not
 * yet moved on.
 */
#include "platform/coreaudio/DeviceIO.h"

#include <algorithm>
#include <chrono>

#include "platform/coreaudio/RealtimeThread.h"

namespace harlune::platform {

namespace {

// Adds stereo frames to the first `channels` channels of frames `stride` channels wide: one
// channel hears both sides, more hear left and right on the first two.
void addStereo(const float* stereo, float* frames, std::uint32_t count, std::size_t stride, std::uint32_t channels) {
    // Without this, a stream of no channels would fall into the stereo branch and write into
    // samples that are not its own.
    if (channels == 0) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        float* frame = frames + std::size_t(i) * stride;
        const float left = stereo[2 * i];
        const float right = stereo[2 * i + 1];
        if (channels == 1) {
            frame[0] += (left + right) * 0.5f;
        } else {
            frame[0] += left;
            frame[1] += right;
        }
    }
}

}  // namespace

DeviceIO::~DeviceIO() {
    shutdown();
}

void DeviceIO::publish(std::shared_ptr<IOPlan> plan) {
    const bool active = plan != nullptr;
    {
        std::lock_guard lock(planMutex_);
        // A plan is freed only when nothing but the retired list holds it.
        std::erase_if(retired_, [](const auto& old) { return old.use_count() == 1; });
        // The cleanup above runs first, so a plan replaced now survives at least until the next
        // publish(). Only plan_ is ever copied by currentPlan(), so a retired plan whose count has
        // dropped to one cannot gain a new holder.
        if (plan_) retired_.push_back(std::move(plan_));
        plan_ = std::move(plan);
    }
    if (!realtime_) return;
    std::lock_guard lock(wakeMutex_);
    if (stopping_) return;
    active_ = active;
    // The thread starts with the first real plan and is kept: a later empty plan only parks it in
    // its wait.
    if (active && !thread_.joinable()) thread_ = std::thread([this] { threadMain(); });
    wake_.notify_all();
}

std::shared_ptr<IOPlan> DeviceIO::currentPlan() {
    std::lock_guard lock(planMutex_);
    return plan_;
}

void DeviceIO::settle() {
    // Taking the lock waits out a running cycle. An IOProc must not get here, because its own
    // cycle holds this lock.
    std::lock_guard cycle(cycleMutex_);
}

void DeviceIO::shutdown() {
    {
        std::lock_guard lock(wakeMutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined after wakeMutex_ is released, since the thread needs that lock to see stopping_ and
    // leave. A second call finds nothing to join.
    if (thread_.joinable()) thread_.join();
    settle();
}

void DeviceIO::threadMain() {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait(lock, [&] { return stopping_ || active_; });
            // A timeout yields false and lets the cycle run; only stopping_ ends the loop. A wake
            // from publish() does not bring the cycle forward.
            if (wake_.wait_until(lock, next, [&] { return stopping_; })) return;
        }
        double period = 0.0;
        if (auto plan = currentPlan()) period = double(plan->frames) / plan->sampleRate;
        runIOProcs();
        play();
        const auto now = std::chrono::steady_clock::now();
        // The deadline moves on from the previous deadline, not from now, so the time spent in a
        // cycle does not add up as drift. With 512 frames at 48000 Hz it moves by about 10.67 ms.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(period));
        // After an idle spell the clock starts afresh instead of catching up.
        if (next < now) next = now;
    }
}

void DeviceIO::renderInput(IOPlan& plan, std::size_t index, std::uint32_t frames) {
    const IOInputStream& input = plan.inputs[index];
    float* data = plan.scratch.inputs[index].data();
    std::fill_n(data, std::size_t(input.channels) * frames, 0.0f);
    float* stereo = plan.scratch.stereo.data();
    for (const auto& source : input.sources) {
        IOCursor& cursor = *source.cursor;
        // The first cycle starts at the process's position, later ones where this reader stopped:
        // starting at 1000 with 512 frames, the next cycle begins at 1512.
        const std::uint64_t first = cursor.next.value_or(source.timeline->position(plan.sampleRate));
        cursor.next = first + frames;
        renderSignal(source.signal, plan.sampleRate, first, frames, stereo);
        if (input.mixdown) {
            for (std::size_t i = 0; i < 2 * std::size_t(frames); ++i) data[i] += stereo[i];
        } else {
            addStereo(stereo, data, frames, input.channels, input.channels);
        }
    }
}

void DeviceIO::runIOProcs() {
    std::lock_guard cycle(cycleMutex_);
    const auto held = currentPlan();
    if (!held || held->ioProcs.empty()) return;
    IOPlan& plan = *held;
    auto& scratch = plan.scratch;
    std::uint32_t frames = plan.frames;
    // The larger count applies to the whole cycle, inputs and outputs alike; maxFrames() has
    // already allowed for it in the scratch sizes. play() keeps to plan.frames.
    if (plan.oversized && plan.oversized->take()) frames = plan.oversized->fault.frames;
    std::optional<std::size_t> shortStream;
    if (plan.shortOutput && plan.shortOutput->take()) shortStream = plan.shortOutput->fault.stream;

    auto* inputs = reinterpret_cast<AudioBufferList*>(scratch.inputList.data());
    inputs->bufferCount = std::uint32_t(plan.inputs.size());
    for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
        const IOInputStream& input = plan.inputs[i];
        if (input.active) renderInput(plan, i, frames);
        inputs->buffers[i] = {input.channels, std::uint32_t(input.channels * frames * sizeof(float)),
                              input.active ? scratch.inputs[i].data() : nullptr};
    }
    for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
        std::fill_n(scratch.mixed[k].begin(), std::size_t(plan.outputs[k].channels) * frames, 0.0f);
    }
    auto* outputs = reinterpret_cast<AudioBufferList*>(scratch.outputList.data());
    for (const IOProcEntry& entry : plan.ioProcs) {
        // The list and buffers are set up anew for each IOProc, so one that writes nothing adds
        // silence rather than the previous one's samples.
        outputs->bufferCount = std::uint32_t(plan.outputs.size());
        for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
            const std::uint32_t channels = plan.outputs[k].channels;
            std::uint32_t streamFrames = frames;
            // Only the announced size shrinks: 256 of 512 stereo frames give 2048 bytes instead of
            // 4096. The buffer is still cleared and summed in full.
            if (shortStream == k) streamFrames = std::min(frames, plan.shortOutput->fault.frames);
            std::fill_n(scratch.outputs[k].begin(), std::size_t(channels) * frames, 0.0f);
            outputs->buffers[k] = {channels, std::uint32_t(channels * streamFrames * sizeof(float)),
                                   scratch.outputs[k].data()};
        }
        {
            RealtimeThreadScope realtime;
            entry.proc(plan.device, inputs, outputs, entry.clientData);
        }
        for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
            const std::size_t samples = std::size_t(plan.outputs[k].channels) * frames;
            for (std::size_t i = 0; i < samples; ++i) scratch.mixed[k][i] += scratch.outputs[k][i];
        }
    }
    for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
        if (plan.outputs[k].bus) plan.outputs[k].bus->write(scratch.mixed[k].data(), frames);
    }
}

void DeviceIO::play() {
    std::lock_guard cycle(cycleMutex_);
    const auto held = currentPlan();
    if (!held) return;
    if (held->playback) playPeriod(*held);
    // The device's clock moves its processes on, whether anyone heard them or not.
    for (const auto& timeline : held->clocked) timeline->advance(held->frames, held->sampleRate);
}

void DeviceIO::playPeriod(IOPlan& plan) {
    const IOPlayback& playback = *plan.playback;
    const std::uint32_t frames = plan.frames;
    const std::size_t stride = playback.totalChannels;
    float* mix = plan.scratch.frame.data();
    std::fill_n(mix, stride * frames, 0.0f);

    for (const auto& [stream, bus] : playback.buses) {
        // A bus plays whole periods only; in manual mode it holds exactly what this cycle's
        // IOProcs wrote, in realtime mode what arrived since.
        if (bus->available() < frames) continue;
        float* data = plan.scratch.bus.data();
        bus->read(data, frames);
        const std::uint32_t channels = playback.streamChannels[stream];
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                // With two stereo streams the stride is 4 and the second offset 2, so frame 3,
                // channel 1 of the second stream lands at 3 * 4 + 2 + 1 = 15.
                mix[i * stride + playback.streamOffsets[stream] + c] += data[std::size_t(i) * channels + c];
            }
        }
    }
    float* stereo = plan.scratch.stereo.data();
    for (const auto& source : playback.direct) {
        renderSignal(source.signal, plan.sampleRate, source.timeline->position(plan.sampleRate), frames, stereo);
        addStereo(stereo, mix, frames, stride, playback.streamChannels.front());
    }
    // Gains come last so that they scale bus audio and direct sources alike.
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < stride; ++c) mix[i * stride + c] *= playback.gains[c];
    }
    playback.recording->write(mix, frames);
}

}  // namespace harlune::platform

// The I/O half of AudioSystem: the plans each device's cycles run from, and what output devices
// play for their observers.
#include <algorithm>
#include <numeric>
#include <set>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/DeviceIO.h"
#include "platform/coreaudio/FrameRing.h"
#include "platform/coreaudio/IOPlan.h"
#include "platform/coreaudio/WavWriter.h"

namespace harlune::platform {

namespace {

// Room for several periods, so that threads ticking slightly apart lose nothing.
constexpr std::uint32_t busPeriods = 8;

std::uint32_t totalChannels(const std::vector<std::uint32_t>& streams) {
    return std::accumulate(streams.begin(), streams.end(), std::uint32_t{0});
}

}  // namespace

AudioSystem::Change::Change(AudioSystem& system) : system_(system), lock_(system.mutex_) {}

AudioSystem::Change::~Change() {
    // Whatever changed, aggregates follow their taps and sub-devices before the I/O plans are made
    // from them; a change that touches no member leaves them as they are.
    system_.refreshAggregates();
    system_.publishPlansLocked();
    auto ended = std::move(system_.endedIO_);
    auto settling = std::move(system_.settlingIO_);
    system_.endedIO_.clear();
    system_.settlingIO_.clear();
    lock_.unlock();
    for (const auto& io : ended) io->shutdown();
    for (const auto& io : settling) {
        if (io) io->settle();
    }
}

// ---- Plans ----

std::string AudioSystem::processOutputUID(const ProcessObject& process) const {
    const std::string& chosen = process.spec.outputDeviceUID;
    if (!chosen.empty() && findDevice(chosen)) return chosen;
    return deviceUID(defaultOutput_).value_or("");
}

// A tap hears the processes it lists, or (exclusive) every process but those, system-wide or on
// the first stream of its device, which is where processes play.
bool AudioSystem::tapHears(const TapDescription& description, AudioObjectID id, const ProcessObject& process) const {
    const bool listed = std::find(description.processes.begin(), description.processes.end(), id) !=
                        description.processes.end();
    if (!description.exclusive) return listed;
    if (listed) return false;
    if (description.deviceUID.empty()) return true;
    return description.stream.value_or(0) == 0 && processOutputUID(process) == description.deviceUID;
}

// What a tap read by `reader` hears, each process from where that reader's cursor on it is (the
// one of the last plan, or a new one that starts where the process is now).
std::vector<IOSource> AudioSystem::tapSources(AudioObjectID reader, AudioObjectID tapID, const TapDescription& description,
                                              std::map<CursorKey, std::shared_ptr<IOCursor>>& cursors) const {
    std::vector<IOSource> sources;
    if (!capturePermission_) return sources;
    for (const auto& [id, process] : processes_) {
        if (!process.spec.playing || !tapHears(description, id, process)) continue;
        const CursorKey key{reader, tapID, id};
        auto existing = cursors_.find(key);
        auto cursor = existing != cursors_.end() ? existing->second : std::make_shared<IOCursor>();
        cursors[key] = cursor;
        sources.push_back({process.spec.signal, process.timeline, std::move(cursor)});
    }
    return sources;
}

// Where each output stream of a device goes: its own stream, or an aggregate's sub-device stream.
std::vector<std::pair<AudioObjectID, std::size_t>> AudioSystem::outputTargets(AudioObjectID id,
                                                                              const DeviceObject& device) const {
    std::vector<std::pair<AudioObjectID, std::size_t>> targets;
    if (!device.aggregate) {
        for (std::size_t stream = 0; stream < device.spec.outputStreams.size(); ++stream) targets.emplace_back(id, stream);
        return targets;
    }
    for (const auto& member : device.aggregate->subDevices) {
        for (const auto& [subID, sub] : devices_) {
            if (sub.aggregate || sub.spec.uid != member.uid) continue;
            for (std::size_t stream = 0; stream < sub.spec.outputStreams.size(); ++stream) targets.emplace_back(subID, stream);
        }
    }
    return targets;
}

std::shared_ptr<IOPlan> AudioSystem::ioPlan(AudioObjectID id, const DeviceObject& device,
                                            std::map<BusKey, std::shared_ptr<FrameRing>>& buses,
                                            std::map<CursorKey, std::shared_ptr<IOCursor>>& cursors) {
    auto plan = std::make_shared<IOPlan>();
    plan->device = id;
    plan->sampleRate = device.spec.sampleRate;
    plan->frames = device.spec.bufferFrameSize;
    for (const auto& [processID, process] : processes_) {
        if (process.spec.playing && processOutputUID(process) == device.spec.uid) plan->clocked.push_back(process.timeline);
    }
    for (const auto& [ioProcID, ioProc] : ioProcs_) {
        if (ioProc.device == id && ioProc.running) plan->ioProcs.push_back({ioProc.proc, ioProc.clientData});
    }
    if (plan->ioProcs.empty()) return plan;
    plan->oversized = faults_.ioCycleFault(id, IOCycleFaultKind::oversizedBuffer);
    plan->shortOutput = faults_.ioCycleFault(id, IOCycleFaultKind::shortOutputBuffer);

    // Inputs: the sub-devices' streams (silent), then one stream per tap, as the layout says.
    std::vector<std::pair<AudioObjectID, const TapObject*>> taps;
    if (device.aggregate) {
        for (const auto& member : device.aggregate->taps) {
            for (const auto& [tapID, tap] : taps_) {
                if (tap.uid == member.uid) taps.emplace_back(tapID, &tap);
            }
        }
    }
    const auto& inputChannels = device.spec.inputStreams;
    const std::size_t firstTap = inputChannels.size() - std::min(taps.size(), inputChannels.size());
    for (std::size_t k = 0; k < inputChannels.size(); ++k) {
        IOInputStream input{.channels = inputChannels[k]};
        if (auto stream = streams_.find(device.inputStreamIDs[k]); stream != streams_.end()) input.active = stream->second.active;
        if (k >= firstTap) {
            const auto [tapID, tap] = taps[k - firstTap];
            input.mixdown = tap->description.mixdown;
            input.sources = tapSources(id, tapID, tap->description, cursors);
        }
        plan->inputs.push_back(std::move(input));
    }

    // Outputs: a bus to each stream whose device is observed.
    const auto targets = outputTargets(id, device);
    const std::uint32_t writerFrames = plan->maxFrames();
    for (std::size_t k = 0; k < device.spec.outputStreams.size(); ++k) {
        IOOutputStream output{.channels = device.spec.outputStreams[k]};
        if (k < targets.size()) {
            const auto [target, stream] = targets[k];
            const DeviceObject& targetDevice = devices_.at(target);
            if (recordings_.contains(targetDevice.spec.uid)) {
                const BusKey key{id, target, stream};
                auto existing = buses_.find(key);
                if (existing != buses_.end() && existing->second->channels() == output.channels) {
                    output.bus = existing->second;
                } else {
                    const std::uint32_t capacity = busPeriods * std::max(writerFrames, targetDevice.spec.bufferFrameSize);
                    output.bus = std::make_shared<FrameRing>(output.channels, capacity);
                }
                buses[key] = output.bus;
            }
        }
        plan->outputs.push_back(std::move(output));
    }
    return plan;
}

void AudioSystem::addPlayback(IOPlan& plan, AudioObjectID id, const DeviceObject& device,
                              const std::map<BusKey, std::shared_ptr<FrameRing>>& buses) {
    const Recording& recording = recordings_.at(device.spec.uid);
    IOPlayback playback;
    playback.streamChannels = device.spec.outputStreams;
    for (auto channels : playback.streamChannels) {
        playback.streamOffsets.push_back(playback.totalChannels);
        playback.totalChannels += channels;
    }
    for (const auto& [key, bus] : buses) {
        if (std::get<1>(key) == id) playback.buses.emplace_back(std::get<2>(key), bus);
    }
    for (const auto& entry : processes_) {
        const AudioObjectID processID = entry.first;
        const ProcessObject& process = entry.second;
        if (!process.spec.playing || processOutputUID(process) != device.spec.uid) continue;
        const bool mutedByTap = std::any_of(taps_.begin(), taps_.end(), [&](const auto& entry) {
            const TapDescription& description = entry.second.description;
            return description.muteBehavior == TapMuteBehavior::muted && tapHears(description, processID, process);
        });
        if (!mutedByTap) playback.direct.push_back({process.spec.signal, process.timeline});
    }
    const bool muted = device.spec.hasMute && device.spec.muted;
    for (std::uint32_t channel = 0; channel < playback.totalChannels; ++channel) {
        float gain = 1.0f;
        if (device.spec.volumeControl == VolumeControl::main) gain = device.volumes.at(mainElement);
        if (device.spec.volumeControl == VolumeControl::perChannel) gain = device.volumes.at(channel + 1);
        playback.gains.push_back(muted ? 0.0f : gain);
    }
    playback.recording = recording.ring;
    plan.playback = std::move(playback);
}

// Called with mutex_ held at the end of every change: the devices the change touched get plans
// made from the world as it is now, and their I/O takes them at its next cycle. So do the
// recorded devices whose playback lists a bus of one of them, before or after, since each plan
// of a writer makes its buses anew. The others keep the plans they have.
void AudioSystem::publishPlansLocked() {
    syncRecordingsLocked();
    std::lock_guard recordings(recordingMutex_);
    std::set<AudioObjectID> planned = std::move(touched_.devices);
    if (touched_.everything) {
        for (const auto& [id, io] : deviceIO_) planned.insert(id);
        for (const auto& [id, device] : devices_) planned.insert(id);
    }
    const auto recorded = [&](const DeviceObject& device) {
        return !device.aggregate && recordings_.contains(device.spec.uid);
    };
    if (touched_.directPlayback) {
        for (const auto& [id, device] : devices_) {
            if (recorded(device)) planned.insert(id);
        }
    }
    touched_ = {};
    std::set<AudioObjectID> targets;
    for (const auto& [key, bus] : buses_) {
        if (planned.contains(std::get<0>(key))) targets.insert(std::get<1>(key));
    }
    for (AudioObjectID id : planned) {
        if (auto device = devices_.find(id); device != devices_.end()) {
            for (const auto& [target, stream] : outputTargets(id, device->second)) targets.insert(target);
        }
    }
    planned.insert(targets.begin(), targets.end());

    std::map<BusKey, std::shared_ptr<FrameRing>> buses;
    std::map<CursorKey, std::shared_ptr<IOCursor>> cursors;
    std::map<AudioObjectID, std::shared_ptr<IOPlan>> plans;
    for (AudioObjectID id : planned) {
        if (auto device = devices_.find(id); device != devices_.end()) {
            plans[id] = ioPlan(id, device->second, buses, cursors);
        }
    }
    // The devices planned again replace their buses and tap cursors; the others keep theirs, so a
    // tap read by an untouched device goes on from where it is.
    std::erase_if(buses_, [&](const auto& entry) { return planned.contains(std::get<0>(entry.first)); });
    buses_.merge(buses);
    std::erase_if(cursors_, [&](const auto& entry) { return planned.contains(std::get<0>(entry.first)); });
    cursors_.merge(cursors);
    for (auto& [id, plan] : plans) {
        const DeviceObject& device = devices_.at(id);
        auto recording = recordings_.find(device.spec.uid);
        if (recorded(device) && recording->second.ring) addPlayback(*plan, id, device, buses_);
        if (plan->ioProcs.empty() && !plan->playback && plan->clocked.empty()) {
            plan.reset();
        } else {
            plan->allocateScratch();
        }
        auto& io = deviceIO_[id];
        if (!io) io = std::make_shared<DeviceIO>(mode_ == AudioClockMode::realtime);
        io->publish(std::move(plan));
    }
    // The I/O of a device that is gone ends.
    for (AudioObjectID id : planned) {
        if (devices_.contains(id)) continue;
        if (auto io = deviceIO_.find(id); io != deviceIO_.end()) {
            endedIO_.push_back(std::move(io->second));
            deviceIO_.erase(io);
        }
    }
}

// ---- Recordings ----

// A device starts or stops being recorded: its playback, and the buses its writers make for it.
void AudioSystem::touchRecording(AudioObjectID id, const std::string& uid) {
    touchDevice(id);
    touchMember(uid);
}

AudioSystem::Recording* AudioSystem::findRecording(const std::string& uid) {
    auto it = recordings_.find(uid);
    return it == recordings_.end() ? nullptr : &it->second;
}

// Gives every recording a ring that fits its device's current layout and object (none while the
// device is gone); what the old ring held is kept first. A device that comes back under a new ID
// (a restart) gets a new ring, since the I/O of its old ID may still be finishing a cycle.
void AudioSystem::syncRecordingsLocked() {
    std::lock_guard recordings(recordingMutex_);
    for (auto& [uid, recording] : recordings_) {
        AudioObjectID id = unknownObject;
        const DeviceObject* device = findDevice(uid, &id);
        std::vector<std::uint32_t> streams;
        double rate = 0.0;
        if (device && !device->aggregate) {
            streams = device->spec.outputStreams;
            rate = device->spec.sampleRate;
        }
        if (recording.ring && streams == recording.streams && id == recording.device) continue;
        if (recording.ring) drainRecording(recording);
        recording.device = id;
        recording.streams = streams;
        recording.ring.reset();
        if (totalChannels(streams) > 0) {
            recording.ring = std::make_shared<FrameRing>(totalChannels(streams), std::uint32_t(std::max(rate, 48000.0)));
        }
        recording.captured.resize(streams.size());
        if (recording.wav && recording.wav->channels() != totalChannels(streams)) recording.wav.reset();
    }
}

void AudioSystem::drainRecording(Recording& recording) {
    if (!recording.ring) return;
    const std::uint32_t channels = recording.ring->channels();
    // The I/O side may add frames meanwhile; they wait for the next drain.
    const std::uint32_t ready = recording.ring->available();
    std::vector<float> frames(std::size_t(ready) * channels);
    const std::uint32_t count = recording.ring->read(frames.data(), ready);
    if (count == 0) return;
    if (recording.capturing) {
        std::size_t offset = 0;
        for (std::size_t stream = 0; stream < recording.streams.size(); ++stream) {
            const std::uint32_t streamChannels = recording.streams[stream];
            auto& captured = recording.captured[stream];
            for (std::uint32_t i = 0; i < count; ++i) {
                const float* frame = frames.data() + std::size_t(i) * channels + offset;
                captured.insert(captured.end(), frame, frame + streamChannels);
            }
            offset += streamChannels;
        }
    }
    if (recording.wav && !recording.wav->write(frames.data(), count)) recording.wav.reset();
}

void AudioSystem::drainRecordings() {
    std::lock_guard recordings(recordingMutex_);
    for (auto& [uid, recording] : recordings_) drainRecording(recording);
}

bool AudioSystem::startCapture(const std::string& uid) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    const DeviceObject* device = findDevice(uid, &id);
    if (!device || device->aggregate || device->spec.outputStreams.empty()) return false;
    touchRecording(id, uid);
    std::lock_guard recordings(recordingMutex_);
    Recording& recording = recordings_[uid];
    drainRecording(recording);
    recording.capturing = true;
    recording.captured.assign(device->spec.outputStreams.size(), {});
    return true;
}

std::vector<float> AudioSystem::capturedOutput(const std::string& uid, std::size_t stream) {
    std::lock_guard recordings(recordingMutex_);
    Recording* recording = findRecording(uid);
    if (!recording) return {};
    drainRecording(*recording);
    if (stream >= recording->captured.size()) return {};
    return recording->captured[stream];
}

bool AudioSystem::startWavOutput(const std::string& uid, const std::filesystem::path& path) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    const DeviceObject* device = findDevice(uid, &id);
    if (!device || device->aggregate || device->spec.outputStreams.empty()) return false;
    const auto channels = totalChannels(device->spec.outputStreams);
    auto wav = WavWriter::create(path, std::uint32_t(device->spec.sampleRate), std::uint16_t(channels), wavReport_);
    if (!wav) return false;
    touchRecording(id, uid);
    std::lock_guard recordings(recordingMutex_);
    Recording& recording = recordings_[uid];
    drainRecording(recording);
    recording.wav = std::move(wav);
    return true;
}

void AudioSystem::setWavReport(std::function<void(const std::string& line)> report) {
    std::lock_guard lock(mutex_);
    wavReport_ = std::move(report);
}

void AudioSystem::stopCapture(const std::string& uid) {
    Change change(*this);
    touchRecording(deviceIDLocked(uid), uid);
    std::lock_guard recordings(recordingMutex_);
    if (Recording* recording = findRecording(uid)) {
        recording->capturing = false;
        recording->captured.clear();
        if (!recording->wav) recordings_.erase(uid);
    }
}

void AudioSystem::stopWavOutput(const std::string& uid) {
    Change change(*this);
    touchRecording(deviceIDLocked(uid), uid);
    std::lock_guard recordings(recordingMutex_);
    if (Recording* recording = findRecording(uid)) {
        drainRecording(*recording);
        recording->wav.reset();
        if (!recording->capturing) recordings_.erase(uid);
    }
}

// ---- Cycles ----

void AudioSystem::runCycles(int count) {
    if (mode_ != AudioClockMode::manual) return;
    for (int cycle = 0; cycle < count; ++cycle) {
        std::vector<std::shared_ptr<DeviceIO>> devices;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, io] : deviceIO_) devices.push_back(io);
        }
        for (const auto& io : devices) io->runIOProcs();
        for (const auto& io : devices) io->play();
        drainRecordings();
    }
}

void AudioSystem::injectFault(IOCycleFault fault) {
    Change change(*this);
    touchDevice(fault.device);
    faults_.add(fault);
}

}  // namespace harlune::platform

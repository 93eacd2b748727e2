// The world half of AudioSystem: what a test or scene builds, changes and observes.
#include <algorithm>
#include <utility>

#include "platform/coreaudio/AudioSystem.h"
#include "platform/coreaudio/DeviceIO.h"
#include "platform/coreaudio/PropertyBytes.h"

namespace harlune::platform {

// Keeps the simulated devices, processes, defaults and driver, and answers questions about them. A
// change to what I/O runs from goes through a Change, which holds mutex_ from its first line to
// its end: the object is looked up by UID or pid, the touch calls mark which devices need new
// plans, and notify tells listeners. When the Change ends, aggregates are refreshed and the marked
// devices get their plans, so a mark has to be set before then. The lookup helpers take no lock
// and rely on their caller holding it; the observers at the end take it themselves and return
// copies.
const DeviceObject* AudioSystem::findDevice(const std::string& uid, AudioObjectID* outID) const {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& entry) { return entry.second.spec.uid == uid; });
    if (it == devices_.end()) return nullptr;
    if (outID) *outID = it->first;
    return &it->second;
}

// std::as_const picks the const overload; without it this method would call itself without end.
// The const_cast is sound because the object it is called on is not const.
DeviceObject* AudioSystem::findDevice(const std::string& uid, AudioObjectID* outID) {
    return const_cast<DeviceObject*>(std::as_const(*this).findDevice(uid, outID));
}

// Returns a copy, so the UID outlives the device. An ID that names no device, unknownObject among
// them, gives nullopt.
std::optional<std::string> AudioSystem::deviceUID(AudioObjectID id) const {
    auto it = devices_.find(id);
    if (it == devices_.end()) return std::nullopt;
    return it->second.spec.uid;
}

// findDevice writes the ID only on a match, so a miss leaves unknownObject. For callers that
// already hold mutex_; deviceID takes the lock itself.
AudioObjectID AudioSystem::deviceIDLocked(const std::string& uid) const {
    AudioObjectID id = unknownObject;
    findDevice(uid, &id);
    return id;
}

AudioObjectID AudioSystem::processID(std::int32_t pid) const {
    auto it = std::find_if(processes_.begin(), processes_.end(),
                           [&](const auto& entry) { return entry.second.spec.pid == pid; });
    return it == processes_.end() ? unknownObject : it->first;
}

// Rebuilds the volume map from spec.volume, dropping volumes set since. addPlayback reads these
// entries with at(), which throws on a missing key, so a main control needs its main element and a
// per-channel control needs an entry for each output channel.
void AudioSystem::resetVolumes(DeviceObject& device) {
    device.volumes.clear();
    const auto& spec = device.spec;
    if (spec.volumeControl == VolumeControl::main) {
        device.volumes[mainElement] = spec.volume;
    } else if (spec.volumeControl == VolumeControl::perChannel) {
        std::uint32_t channels = 0;
        for (auto count : spec.outputStreams) channels += count;
        // Elements count from 1 and run on across the streams: output streams of 2 and 2 channels
        // give elements 1 to 4, and addPlayback reads channel 0 from element 1.
        for (std::uint32_t element = 1; element <= channels; ++element) device.volumes[element] = spec.volume;
    }
}

// Keeps the stream objects of the places that remain; new places get new streams.
void AudioSystem::rebuildStreams(AudioObjectID id, DeviceObject& device) {
    // Brings the ID list to the length of the layout, so that the ID at index k belongs to the
    // stream at index k of the spec; ioPlan indexes both lists with the same k. Going from 3
    // streams to 1 drops the last two from the back and leaves the first ID as it was.
    auto resize = [&](std::vector<AudioObjectID>& ids, std::size_t count) {
        while (ids.size() > count) {
            streams_.erase(ids.back());
            removeObjectListeners(ids.back());
            ids.pop_back();
        }
        while (ids.size() < count) {
            const AudioObjectID stream = newID();
            streams_.emplace(stream, StreamObject{.device = id});
            ids.push_back(stream);
        }
    };
    resize(device.outputStreamIDs, device.spec.outputStreams.size());
    resize(device.inputStreamIDs, device.spec.inputStreams.size());
}

// Expects the caller to hold the lock and to have ruled out a duplicate UID. Streams are built
// while the device is still a local, which works because they refer to it by ID and not by
// address.
AudioObjectID AudioSystem::addDeviceLocked(DeviceSpec spec, std::optional<AggregateDeviceDescription> aggregate) {
    const AudioObjectID id = newID();
    DeviceObject device{std::move(spec), {}, {}, {}, std::move(aggregate)};
    resetVolumes(device);
    rebuildStreams(id, device);
    touchDevice(id);
    // Has to come before the device is moved into the map, since the UID is read from it here.
    touchMember(device.spec.uid);  // a sub-device that comes back rejoins its aggregates
    devices_.emplace(id, std::move(device));
    notify(systemObject, globalAddress(selector::devices));
    return id;
}

// The ID must name a device, as the lookup is not checked. Stream objects and their listeners go
// first, while the entry still lists their IDs.
void AudioSystem::removeDeviceLocked(AudioObjectID id) {
    auto it = devices_.find(id);
    for (AudioObjectID stream : it->second.outputStreamIDs) {
        streams_.erase(stream);
        removeObjectListeners(stream);
    }
    for (AudioObjectID stream : it->second.inputStreamIDs) {
        streams_.erase(stream);
        removeObjectListeners(stream);
    }
    // Its I/O ends when the change publishes the plans.
    std::erase_if(ioProcs_, [&](const auto& entry) { return entry.second.device == id; });
    touchDevice(id);
    // The UID is read from the entry, so the mark comes before the erase.
    touchMember(it->second.spec.uid);
    devices_.erase(it);
    removeObjectListeners(id);
    notify(systemObject, globalAddress(selector::devices));
}

// The slot is one of the two default members, changed in place. Setting the value it already has
// marks and notifies nothing, so repairDefaults can run after a change that left the defaults
// alone.
void AudioSystem::setDefaultLocked(AudioObjectID& slot, std::uint32_t selector, AudioObjectID device) {
    if (slot == device) return;
    slot = device;
    // Processes without an output of their own move, and what taps of a device hear with them.
    touchEverything();
    notify(systemObject, globalAddress(selector));
}

// A default must be a device with output; otherwise it moves to the first one (or to none).
void AudioSystem::repairDefaults() {
    // The fallback skips aggregates, whereas the check below accepts one: an aggregate with output
    // may stay the default but is not picked as a replacement.
    AudioObjectID first = unknownObject;
    for (const auto& [id, device] : devices_) {
        if (!device.aggregate && !device.spec.outputStreams.empty()) {
            first = id;
            break;
        }
    }
    auto valid = [&](AudioObjectID id) {
        auto it = devices_.find(id);
        return it != devices_.end() && !it->second.spec.outputStreams.empty();
    };
    if (!valid(defaultOutput_)) setDefaultLocked(defaultOutput_, selector::defaultOutput, first);
    if (!valid(defaultSystemOutput_)) setDefaultLocked(defaultSystemOutput_, selector::defaultSystemOutput, first);
}

// Returns unknownObject when the UID is taken. findDevice stops at its first match, so a second
// device with the same UID could not be told apart by it.
AudioObjectID AudioSystem::addDevice(DeviceSpec spec) {
    Change change(*this);
    if (findDevice(spec.uid)) return unknownObject;
    // Processes that chose the device play on it now, and taps of it hear them.
    touchEverything();
    const AudioObjectID id = addDeviceLocked(std::move(spec), std::nullopt);
    repairDefaults();
    return id;
}

bool AudioSystem::removeDevice(const std::string& uid) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    if (!findDevice(uid, &id)) return false;
    touchEverything();  // the processes that played on it move to the default
    // The device's I/O is still in deviceIO_ here; publishing finds its ID without a device, and
    // the Change shuts that I/O down after letting go of the lock.
    removeDeviceLocked(id);
    repairDefaults();
    return true;
}

void AudioSystem::setDeviceLayout(const std::string& uid, std::vector<std::uint32_t> outputStreams,
                                  std::vector<std::uint32_t> inputStreams) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    DeviceObject* found = findDevice(uid, &id);
    if (!found) return;
    DeviceObject& device = *found;
    // Both comparisons come before the moves below, which take the new lists out of the
    // parameters.
    const bool outputChanged = device.spec.outputStreams != outputStreams;
    const bool inputChanged = device.spec.inputStreams != inputStreams;
    if (!outputChanged && !inputChanged) return;
    device.spec.outputStreams = std::move(outputStreams);
    device.spec.inputStreams = std::move(inputStreams);
    // The per-channel entries depend on the channel count, so a new output layout starts them over
    // at spec.volume. A main volume does not depend on it and is kept.
    if (outputChanged && device.spec.volumeControl == VolumeControl::perChannel) resetVolumes(device);
    rebuildStreams(id, device);
    touchEverything();  // aggregates and taps of the device change shape
    if (outputChanged) notify(id, {selector::streamLayout, scope::output, mainElement});
    if (inputChanged) notify(id, {selector::streamLayout, scope::input, mainElement});
    // A default device that has just lost its last output stream hands the role on here.
    repairDefaults();
}

// No device is marked, because the plans hold nothing of the name.
void AudioSystem::setDeviceName(const std::string& uid, std::string name) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    DeviceObject* device = findDevice(uid, &id);
    if (!device || device->spec.name == name) return;
    device->spec.name = std::move(name);
    notify(id, globalAddress(selector::name));
}

// The world's own changes of settable values take the same path as a client's write.
void AudioSystem::writeDeviceValue(const std::string& uid, const AudioPropertyAddress& address,
                                   const std::vector<std::uint8_t>& value) {
    // Lookup and write share one Change, so the device cannot go away between them. An unknown UID
    // is ignored.
    Change change(*this);
    AudioObjectID id = unknownObject;
    if (findDevice(uid, &id)) writeProperty(id, address, value);
}

void AudioSystem::setDeviceSampleRate(const std::string& uid, double rate) {
    writeDeviceValue(uid, globalAddress(selector::nominalSampleRate), property_bytes::of(rate));
}

void AudioSystem::setDeviceBufferFrameSize(const std::string& uid, std::uint32_t frames) {
    writeDeviceValue(uid, globalAddress(selector::bufferFrameSize), property_bytes::of(frames));
}

void AudioSystem::setDeviceVolume(const std::string& uid, std::uint32_t element, float volume) {
    writeDeviceValue(uid, {selector::volume, scope::output, element}, property_bytes::of(volume));
}

void AudioSystem::setDeviceMute(const std::string& uid, bool muted) {
    // The mute value is written as a 32-bit 1 or 0, not as a bool, since the bytes have to be of
    // the property's own size.
    writeDeviceValue(uid, {selector::mute, scope::output, mainElement}, property_bytes::of(std::uint32_t(muted ? 1 : 0)));
}

void AudioSystem::setDefaultOutput(const std::string& uid) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    if (findDevice(uid, &id)) writeDefault(selector::defaultOutput, property_bytes::of(id));
}

void AudioSystem::setDefaultSystemOutput(const std::string& uid) {
    Change change(*this);
    AudioObjectID id = unknownObject;
    if (findDevice(uid, &id)) writeDefault(selector::defaultSystemOutput, property_bytes::of(id));
}

// ---- Processes ----

AudioObjectID AudioSystem::addProcess(ProcessSpec spec) {
    Change change(*this);
    // One process object per pid: a pid already present leaves the existing process as it is and
    // returns unknownObject.
    if (processID(spec.pid) != unknownObject) return unknownObject;
    const AudioObjectID id = newID();
    // The reference is to the entry in the map, since the spec has been moved out of the parameter
    // and touchProcess needs it to find the output device.
    const ProcessObject& process = processes_.emplace(id, ProcessObject{std::move(spec)}).first->second;
    touchProcess(id, process);
    notify(systemObject, globalAddress(selector::processes));
    return id;
}

bool AudioSystem::removeProcess(std::int32_t pid) {
    Change change(*this);
    const AudioObjectID id = processID(pid);
    // An unknown pid gives unknownObject, which no process has as its ID, so the lookup misses and
    // the method returns false.
    auto it = processes_.find(id);
    if (it == processes_.end()) return false;
    // Marked before the erase, because the taps that hear the process and the device it plays on
    // are worked out from its entry.
    touchProcess(id, it->second);
    processes_.erase(it);
    removeObjectListeners(id);
    notify(systemObject, globalAddress(selector::processes));
    return true;
}

void AudioSystem::setProcessPlaying(std::int32_t pid, bool playing) {
    Change change(*this);
    auto it = processes_.find(processID(pid));
    if (it == processes_.end() || it->second.spec.playing == playing) return;
    it->second.spec.playing = playing;
    touchProcess(it->first, it->second);
    notify(it->first, globalAddress(selector::processRunningOutput));
}

// Marks what one process affects instead of everything: the members of taps that hear it and the
// device it plays on. It doesn't look at whether the process is playing, so it serves for
// starting, stopping, adding and removing. A tap that excludes the process is not marked, since
// its sources stay the same.
void AudioSystem::touchProcess(AudioObjectID id, const ProcessObject& process) {
    for (const auto& [tapID, tap] : taps_) {
        if (tapHears(tap.description, id, process)) touchMember(tap.uid);
    }
    // The device it plays on moves its timeline on, and plays it when recorded.
    if (const AudioObjectID device = deviceIDLocked(processOutputUID(process)); device != unknownObject) {
        touchDevice(device);
    }
}

// ---- Permission, restart, driver ----

void AudioSystem::setCapturePermission(bool granted) {
    Change change(*this);
    // tapSources gives a tap no sources without permission, so plans that read taps have to be
    // made again either way.
    touchEverything();
    capturePermission_ = granted;
}

void AudioSystem::setCapturePermissionSource(PermissionSource source) {
    permissionSource_ = std::move(source);
}

void AudioSystem::askCapturePermission() {
    if (!permissionSource_) return;
    // Asked before the lock is taken: the I/O threads wait on that lock, and a file system can be slow.
    const std::optional<bool> granted = permissionSource_();
    // No answer leaves the permission as it was, which is not the same as a refusal.
    if (!granted) return;
    {
        std::lock_guard lock(mutex_);
        // An unchanged answer ends here, so asking repeatedly does not rebuild the plans. The
        // inner block releases the lock before setCapturePermission takes it through its own
        // Change.
        if (capturePermission_ == *granted) return;
    }
    setCapturePermission(*granted);
}

void AudioSystem::restartService() {
    // The plug-in folder is judged and looked at before the lock is taken: the I/O threads and
    // every caller wait on that lock, and a file system can be slow.
    PlugInFolder plugIns;
    {
        std::lock_guard lock(mutex_);
        plugIns = driver_.plugInFolder();
    }
    const bool bundlePresent = SimulatedDriver::holdsBundle(plugIns);
    // 1. All I/O stops (and has stopped when the change ends) before anything else happens.
    {
        Change change(*this);
        touchEverything();
        ioProcs_.clear();
        // The Change publishes plans without IOProcs, unlocks, and then settles each of these, so
        // the wait happens outside the lock. The inner scope makes that finish before the rebuild
        // starts.
        for (const auto& [id, io] : deviceIO_) settlingIO_.push_back(io);
    }
    // The lock was free between the two changes and another caller may have got in, so the IOProcs
    // are cleared again and the folder is compared before it is loaded.
    Change change(*this);
    // This also covers the I/O kept under the old IDs: no device has those IDs after the rebuild,
    // so publishing ends it.
    touchEverything();
    // 2. Taps, aggregates and IOProcs are gone, and so is every listener and pending notification
    //    on an object other than the system.
    ioProcs_.clear();
    taps_.clear();
    std::erase_if(listeners_, [](const Listener& listener) { return listener.object != systemObject; });
    std::erase_if(pending_, [](const Notification& pending) { return pending.object != systemObject; });
    // 3. Devices and processes come back under new IDs, in the same order.
    const std::string defaultOutputUID = deviceUID(defaultOutput_).value_or("");
    // Remembered by UID, because the IDs are about to be replaced.
    const std::string systemOutputUID = deviceUID(defaultSystemOutput_).value_or("");
    auto oldDevices = std::move(devices_);
    auto oldProcesses = std::move(processes_);
    devices_.clear();
    processes_.clear();
    streams_.clear();
    for (auto& [oldID, device] : oldDevices) {
        if (device.aggregate) continue;
        const AudioObjectID id = newID();
        // The old IDs name streams that have just been cleared. If they stayed, their count would
        // already match the layout and rebuildStreams would create nothing.
        device.outputStreamIDs.clear();
        device.inputStreamIDs.clear();
        rebuildStreams(id, device);
        // The object is moved whole and resetVolumes is not called, so volumes set before the
        // restart survive it.
        devices_.emplace(id, std::move(device));
    }
    // Only the ID is new; the spec and timeline move along, so a playing process goes on playing.
    for (auto& [oldID, process] : oldProcesses) processes_.emplace(newID(), std::move(process));
    AudioObjectID id = unknownObject;
    // Assigned directly, not through setDefaultLocked, since listeners are told at the end. A
    // default that was an aggregate is not found any more and becomes unknownObject, which
    // repairDefaults then replaces.
    defaultOutput_ = findDevice(defaultOutputUID, &id) ? id : unknownObject;
    defaultSystemOutput_ = findDevice(systemOutputUID, &id) ? id : unknownObject;
    // 4. The HAL loads its plug-ins again, unless another folder was set meanwhile, which was
    //    looked at as it was set.
    if (driver_.plugInFolder() == plugIns) driver_.load(plugIns, bundlePresent);
    // The driver's device came back with the others above; it is taken out again here if the
    // driver no longer publishes it.
    reconcileDriver();
    repairDefaults();
    // 5. Only now the listeners hear of it: the restart, then the lists and the defaults. What
    //    the rebuild itself queued is replaced by these.
    std::erase_if(pending_, [](const Notification& pending) { return !pending.replay; });
    for (auto selector : {selector::serviceRestarted, selector::devices, selector::processes, selector::defaultOutput,
                          selector::defaultSystemOutput}) {
        notify(systemObject, globalAddress(selector));
    }
}

void AudioSystem::setPlugInFolder(PlugInFolder folder) {
    const bool bundlePresent = SimulatedDriver::holdsBundle(folder);  // before the lock, as at a restart
    Change change(*this);
    driver_.load(std::move(folder), bundlePresent);
    reconcileDriver();
}

// Makes the device list agree with the driver: adds its device when published but absent, removes
// it when present but not published, and does nothing when the two agree. The caller must hold a
// Change.
void AudioSystem::reconcileDriver() {
    AudioObjectID id = unknownObject;
    DeviceObject* device = findDevice(SimulatedDriver::deviceUID, &id);
    if (driver_.publishesDevice() && !device) {
        touchEverything();  // processes that chose the device play on it again
        addDeviceLocked(driver_.device(), std::nullopt);
    } else if (!driver_.publishesDevice() && device) {
        touchEverything();
        // A copy, because the entry is still needed by removeDeviceLocked.
        DeviceSpec withdrawn = device->spec;
        // The volume in force is in the map, while spec.volume is what resetVolumes starts from.
        // With 1.0 in the spec and 0.5 in the map, the driver is given 0.5 to remember.
        if (auto it = device->volumes.find(mainElement); it != device->volumes.end()) withdrawn.volume = it->second;
        driver_.remember(std::move(withdrawn));
        removeDeviceLocked(id);
    }
    repairDefaults();
}

// ---- Faults ----

void AudioSystem::injectFault(AudioFault fault) {
    // A plain lock is enough here, as this kind of fault is not part of an I/O plan; the
    // IOCycleFault overload needs a Change because ioPlan reads those.
    std::lock_guard lock(mutex_);
    faults_.add(fault);
}

void AudioSystem::injectFault(AnswerSizeFault fault) {
    std::lock_guard lock(mutex_);
    faults_.add(fault);
}

void AudioSystem::replayListenerAfterRemoval(int count) {
    std::lock_guard lock(mutex_);
    // Calls add up: 1 and then 2 leave 3 pending.
    pendingReplays_ += count;
}

void AudioSystem::clearFaults() {
    Change change(*this);
    touchEverything();  // armed I/O faults leave the plans
    faults_.clear();
    pendingReplays_ = 0;
}

// ---- Observation ----

std::optional<AudioObjectID> AudioSystem::deviceID(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    AudioObjectID id = unknownObject;
    if (!findDevice(uid, &id)) return std::nullopt;
    return id;
}

std::optional<DeviceSpec> AudioSystem::device(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    const DeviceObject* device = findDevice(uid);
    if (!device) return std::nullopt;
    return device->spec;
}

// Gives nullopt for an unknown device and also for an element without a volume, such as element 3
// of a per-channel device with two output channels.
std::optional<float> AudioSystem::deviceVolume(const std::string& uid, std::uint32_t element) const {
    std::lock_guard lock(mutex_);
    const DeviceObject* device = findDevice(uid);
    if (!device) return std::nullopt;
    auto it = device->volumes.find(element);
    if (it == device->volumes.end()) return std::nullopt;
    return it->second;
}

std::optional<AudioObjectID> AudioSystem::processObject(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    const AudioObjectID id = processID(pid);
    if (id == unknownObject) return std::nullopt;
    return id;
}

// Gives nullopt both for an ID without a device and for a device that is not an aggregate.
std::optional<AggregateDeviceDescription> AudioSystem::aggregateDescription(AudioObjectID device) const {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(device);
    if (it == devices_.end()) return std::nullopt;
    return it->second.aggregate;
}

std::optional<std::string> AudioSystem::defaultOutputUID() const {
    std::lock_guard lock(mutex_);
    return deviceUID(defaultOutput_);
}

std::optional<std::string> AudioSystem::defaultSystemOutputUID() const {
    std::lock_guard lock(mutex_);
    return deviceUID(defaultSystemOutput_);
}

bool AudioSystem::isDriverLoaded() const {
    std::lock_guard lock(mutex_);
    return driver_.isLoaded();
}

std::vector<AudioCall> AudioSystem::journal() const {
    std::lock_guard lock(mutex_);
    return {journal_.begin(), journal_.end()};
}

void AudioSystem::clearJournal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
}

AudioLiveCounts AudioSystem::liveCounts() const {
    std::lock_guard lock(mutex_);
    AudioLiveCounts counts;
    counts.taps = taps_.size();
    counts.aggregates = std::size_t(
        std::count_if(devices_.begin(), devices_.end(), [](const auto& entry) { return entry.second.aggregate.has_value(); }));
    counts.ioProcs = ioProcs_.size();
    counts.listeners = listeners_.size();
    std::vector<AudioObjectID> running;
    for (const auto& [id, ioProc] : ioProcs_) {
        // Each device counts once however many of its IOProcs run: three running on two devices
        // give 2. Stopped ones are part of counts.ioProcs but do not count here.
        if (ioProc.running && std::find(running.begin(), running.end(), ioProc.device) == running.end()) {
            running.push_back(ioProc.device);
        }
    }
    counts.runningDevices = running.size();
    return counts;
}

}  // namespace harlune::platform

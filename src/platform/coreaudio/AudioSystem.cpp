/*
 * Plays the part of the audio server: answers property, listener, tap, aggregate and IOProc calls
 * from in-memory maps of objects. A typical call first takes an injected fault, then checks its
 * arguments, acts, and leaves through finishCall, which puts the outcome in the journal. Calls
 * that alter devices, taps or IOProcs open a Change and record what they affected through
 * touchDevice, touchMember and touched_, from which refreshAggregates works out which aggregates
 * must follow. Notifications are queued while the state is locked and delivered later without that
 * lock, so a listener may call back in.
 */
#include "platform/coreaudio/AudioSystem.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/coreaudio/DeviceIO.h"
#include "platform/coreaudio/FrameRing.h"
#include "platform/coreaudio/PropertyBytes.h"
#include "platform/coreaudio/WavWriter.h"
#include "platform/dispatch/ThreadLoop.h"
#include "platform/foundation/ConsoleLog.h"
#include "platform/notify/NotificationCenter.h"

namespace harlune::platform {

namespace {

using property_bytes::Bytes;
namespace bytes = property_bytes;

// Pads the number to the twelve digits of the last group: 7 gives one digit and eleven zeros, so
// the UID ends in 000000000007. A 32-bit number has at most ten digits, so it fits the buffer and
// the padding length cannot wrap below zero.
std::string generatedTapUID(std::uint32_t number) {
    char digits[12];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string suffix(digits, end);
    return "00000000-0000-4000-8000-" + std::string(12 - suffix.size(), '0') + suffix;
}

}  // namespace

// The two threads exist in realtime mode alone. In another mode queued notifications stay in
// pending_ until somebody calls deliverNotifications, which lets a caller decide when the
// listeners run.
AudioSystem::AudioSystem(AudioClockMode mode, NotificationCenter* notifications)
    : mode_(mode), wavReport_([](const std::string& line) { ConsoleLog::write(line); }) {
    if (mode_ == AudioClockMode::realtime) {
        notificationThread_ = std::make_unique<ThreadLoop>("audio-notifications");
        recordingThread_ = std::make_unique<ThreadLoop>("audio-recording");
        recordingDrain_ = recordingThread_->every(seconds(0.02), [this] { drainRecordings(); });
    }
    if (notifications) {
        auto activation = [this](bool activated) {
            // The Change opens before the driver is looked at, so the check, the switch and the
            // reconciliation belong to one change. An activation that arrives while no driver is
            // loaded is dropped and not remembered.
            Change change(*this);
            if (!driver_.isLoaded()) return;
            driver_.setActivated(activated);
            reconcileDriver();
        };
        driverNotifications_.push_back(
            notifications->observe(SimulatedDriver::activateNotification, [activation] { activation(true); }));
        driverNotifications_.push_back(
            notifications->observe(SimulatedDriver::deactivateNotification, [activation] { activation(false); }));
    }
}

// The order matters. The driver observations go first, because their handlers capture this object,
// and the recording thread stops next, because its timer does too. The notification thread stops
// last, so it is still there for whatever the devices post while they shut down.
AudioSystem::~AudioSystem() {
    driverNotifications_.clear();
    if (recordingThread_) recordingThread_->stop();
    std::map<AudioObjectID, std::shared_ptr<DeviceIO>> devices;
    {
        std::lock_guard lock(mutex_);
        // The map is emptied under the lock but the devices are shut down after it is released: a
        // shutdown that waits for a thread would deadlock if that thread needed mutex_.
        devices.swap(deviceIO_);
    }
    for (const auto& [id, io] : devices) io->shutdown();
    if (notificationThread_) notificationThread_->stop();
}

// ---- Calls: faults and journal ----

std::optional<OSStatus> AudioSystem::takeFault(AudioOperation operation, AudioObjectID object, std::uint32_t selector) {
    return faults_.take(operation, object, selector);
}

// Returns the result unchanged so that callers can record and return in one statement. It takes no
// lock itself: the caller must already hold the state, since journal_ is shared by all the calls.
OSStatus AudioSystem::finishCall(AudioOperation operation, AudioObjectID object, std::uint32_t selector,
                                 OSStatus result) {
    // Bounded, so that an application running for days on the simulator does not grow.
    if (journal_.size() == journalCapacity) journal_.pop_front();
    journal_.push_back({operation, object, selector, result});
    return result;
}

// ---- Properties ----

OSStatus AudioSystem::propertyDataSize(AudioObjectID object, const AudioPropertyAddress& address,
                                       std::uint32_t* outSize) {
    constexpr auto operation = AudioOperation::propertyDataSize;
    std::lock_guard lock(mutex_);
    // The fault is taken before the arguments are checked, so an injected error wins even over a
    // null outSize, and the object is not looked up at all.
    if (auto fault = takeFault(operation, object, address.selector)) {
        return finishCall(operation, object, address.selector, *fault);
    }
    if (!outSize) return finishCall(operation, object, address.selector, status::illegalOperation);
    Bytes value;
    // The size comes from reading the whole value, so it agrees with what getPropertyData would
    // deliver at this moment. A change between the two calls can still alter it.
    const OSStatus result = readProperty(object, address, value);
    if (result == status::ok) {
        // An injected size is used up by a successful read alone; a failed one leaves it waiting
        // for the next matching call.
        auto claimed = faults_.takeAnswerSize(operation, object, address.selector);
        *outSize = claimed ? *claimed : std::uint32_t(value.size());
    }
    return finishCall(operation, object, address.selector, result);
}

OSStatus AudioSystem::getPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                      std::uint32_t* ioSize, void* outData) {
    constexpr auto operation = AudioOperation::getProperty;
    std::lock_guard lock(mutex_);
    if (auto fault = takeFault(operation, object, address.selector)) {
        return finishCall(operation, object, address.selector, *fault);
    }
    // A null buffer is accepted when the size is zero; nothing is then copied.
    if (!ioSize || (*ioSize > 0 && !outData)) {
        return finishCall(operation, object, address.selector, status::illegalOperation);
    }
    Bytes value;
    const OSStatus result = readProperty(object, address, value);
    if (result == status::ok) {
        const auto claimed = faults_.takeAnswerSize(operation, object, address.selector);
        const std::uint32_t answer = claimed ? *claimed : std::uint32_t(value.size());
        // A short buffer gets a truncated value and still succeeds: 12 bytes into a buffer of 8
        // copies 8 and reports 8. With an injected size of 20 and a buffer of 16, copied is 16 and
        // real is 12, so 12 bytes are data, 4 are zeros, and 20 is reported. The two limits keep
        // the copy inside both the value and the caller's buffer.
        const std::uint32_t copied = std::min(answer, *ioSize);
        const std::uint32_t real = std::min<std::uint32_t>(copied, std::uint32_t(value.size()));
        if (real > 0) std::memcpy(outData, value.data(), real);
        if (copied > real) std::memset(static_cast<std::uint8_t*>(outData) + real, 0, copied - real);
        // An injected oversized answer reports more than the buffer holds, as a faulty server would.
        *ioSize = claimed ? answer : copied;
    }
    return finishCall(operation, object, address.selector, result);
}

OSStatus AudioSystem::setPropertyData(AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t size,
                                      const void* data) {
    constexpr auto operation = AudioOperation::setProperty;
    Change change(*this);
    if (auto fault = takeFault(operation, object, address.selector)) {
        return finishCall(operation, object, address.selector, *fault);
    }
    if (size > 0 && !data) return finishCall(operation, object, address.selector, status::illegalOperation);
    const auto* first = static_cast<const std::uint8_t*>(data);
    // A null pointer with size zero has passed the check above; the range is then empty and so is
    // the value.
    const Bytes value(first, first + size);
    return finishCall(operation, object, address.selector, writeProperty(object, address, value));
}

// Finds out by attempting the read and discarding the value, so a property exists exactly where
// readProperty succeeds, apart from the tap description below. An injected fault makes the answer
// false, while the journal keeps the fault's status.
bool AudioSystem::hasProperty(AudioObjectID object, const AudioPropertyAddress& address) {
    constexpr auto operation = AudioOperation::hasProperty;
    std::lock_guard lock(mutex_);
    if (auto fault = takeFault(operation, object, address.selector)) {
        finishCall(operation, object, address.selector, *fault);
        return false;
    }
    Bytes value;
    OSStatus result = readProperty(object, address, value);
    // The byte-wise read refuses a tap description because the typed calls serve it, yet the
    // property does exist, so that refusal must not count as absence.
    if (taps_.contains(object) && address.selector == selector::tapDescription) result = status::ok;
    finishCall(operation, object, address.selector, result);
    return result == status::ok;
}

// Finds what kind of object the ID belongs to and serializes the value asked for. A known object
// without the property gives unknownProperty; an ID found in no map gives badObject. The caller
// must hold the state lock. writeProperty and hasProperty lean on these statuses, so a property
// added here also becomes visible to them.
OSStatus AudioSystem::readProperty(AudioObjectID object, const AudioPropertyAddress& address, Bytes& out) const {
    const auto selector = address.selector;
    if (object == systemObject) {
        if (address.element != mainElement) return status::unknownProperty;
        if (selector == selector::devices) {
            std::vector<AudioObjectID> ids;
            for (const auto& [id, device] : devices_) ids.push_back(id);
            out = bytes::of(ids);
        } else if (selector == selector::processes) {
            std::vector<AudioObjectID> ids;
            for (const auto& [id, process] : processes_) ids.push_back(id);
            out = bytes::of(ids);
        } else if (selector == selector::defaultOutput) {
            out = bytes::of(defaultOutput_);
        } else if (selector == selector::defaultSystemOutput) {
            out = bytes::of(defaultSystemOutput_);
        } else if (selector == selector::serviceRestarted) {
            out = bytes::of(std::uint32_t{0});
        } else {
            return status::unknownProperty;
        }
        return status::ok;
    }
    // Processes first: a discovery reads several properties of every process.
    if (auto it = processes_.find(object); it != processes_.end()) {
        const auto& spec = it->second.spec;
        if (address.element != mainElement) return status::unknownProperty;
        if (selector == selector::processPID) {
            out = bytes::of(spec.pid);
        } else if (selector == selector::processBundleID) {
            out = bytes::of(spec.bundleID);
        } else if (selector == selector::processRunningOutput) {
            out = bytes::of(std::uint32_t(spec.playing ? 1 : 0));
        } else {
            return status::unknownProperty;
        }
        return status::ok;
    }
    if (auto it = devices_.find(object); it != devices_.end()) return readDeviceProperty(it->second, address, out);
    if (auto it = streams_.find(object); it != streams_.end()) {
        if (selector != selector::streamActive || address.element != mainElement) return status::unknownProperty;
        out = bytes::of(std::uint32_t(it->second.active ? 1 : 0));
        return status::ok;
    }
    if (auto it = taps_.find(object); it != taps_.end()) {
        if (address.element != mainElement) return status::unknownProperty;
        if (selector == selector::tapUID) {
            out = bytes::of(it->second.uid);
            return status::ok;
        }
        // The description is an object, served by the typed calls only.
        return selector == selector::tapDescription ? status::illegalOperation : status::unknownProperty;
    }
    return status::badObject;
}

// Volume is handled ahead of the element check because it is the one property here that may sit on
// an element other than the main one. The others are refused on such an element.
OSStatus AudioSystem::readDeviceProperty(const DeviceObject& device, const AudioPropertyAddress& address,
                                         Bytes& out) const {
    const auto& spec = device.spec;
    const auto selector = address.selector;
    if (selector == selector::volume) {
        // The map has an entry for each element with a volume control, so a missing entry is how a
        // caller learns that the element has none.
        auto it = device.volumes.find(address.element);
        if (address.scope != scope::output || it == device.volumes.end()) return status::unknownProperty;
        out = bytes::of(it->second);
        return status::ok;
    }
    if (address.element != mainElement) return status::unknownProperty;
    if (selector == selector::name) {
        out = bytes::of(spec.name);
    } else if (selector == selector::uid) {
        out = bytes::of(spec.uid);
    } else if (selector == selector::transportType) {
        out = bytes::of(spec.transportType);
    } else if (selector == selector::streamLayout) {
        if (address.scope == scope::output) {
            out = bytes::layout(spec.outputStreams, spec.bufferFrameSize);
        } else if (address.scope == scope::input) {
            out = bytes::layout(spec.inputStreams, spec.bufferFrameSize);
        } else {
            return status::unknownProperty;
        }
    } else if (selector == selector::streams) {
        std::vector<AudioObjectID> ids;
        // A scope that is neither input nor output lists both directions, outputs first. A device
        // with two output streams and one input stream answers three IDs for the global scope and
        // one for input.
        if (address.scope != scope::input) ids = device.outputStreamIDs;
        if (address.scope != scope::output) ids.insert(ids.end(), device.inputStreamIDs.begin(), device.inputStreamIDs.end());
        out = bytes::of(ids);
    } else if (selector == selector::nominalSampleRate) {
        out = bytes::of(spec.sampleRate);
    } else if (selector == selector::bufferFrameSize) {
        // A device without a mute control, or a scope other than output, falls through to
        // unknownProperty instead of answering "not muted".
        out = bytes::of(spec.bufferFrameSize);
    } else if (selector == selector::mute && spec.hasMute && address.scope == scope::output) {
        out = bytes::of(std::uint32_t(spec.muted ? 1 : 0));
    } else {
        return status::unknownProperty;
    }
    return status::ok;
}

// Reads the property first, which rejects unknown objects and properties with the same status a
// read gives. The writers below depend on this: by the time they run, the object has the property
// at that address. Processes and taps have readable properties but no writer, so they end in
// illegalOperation.
OSStatus AudioSystem::writeProperty(AudioObjectID object, const AudioPropertyAddress& address, const Bytes& value) {
    Bytes current;
    if (OSStatus readable = readProperty(object, address, current); readable != status::ok) return readable;
    if (object == systemObject) return writeDefault(address.selector, value);
    if (auto it = devices_.find(object); it != devices_.end()) {
        return writeDeviceProperty(object, it->second, address, value);
    }
    if (auto it = streams_.find(object); it != streams_.end()) {
        auto active = bytes::as<std::uint32_t>(value);
        if (!active) return status::unspecified;
        // Writing the value already held succeeds without touching the device or notifying
        // anybody. Comparing against zero makes 1 and 5 the same state, so going from one to the
        // other is no change.
        if (it->second.active != (*active != 0)) {
            it->second.active = *active != 0;
            touchDevice(it->second.device);
            notify(object, globalAddress(selector::streamActive));
        }
        return status::ok;
    }
    return status::illegalOperation;
}

OSStatus AudioSystem::writeDeviceProperty(AudioObjectID id, DeviceObject& device, const AudioPropertyAddress& address,
                                          const Bytes& value) {
    auto& spec = device.spec;
    const auto selector = address.selector;
    if (selector == selector::volume) {
        auto volume = bytes::as<float>(value);
        if (!volume) return status::unspecified;
        // The subscript cannot add a control: writeProperty has already read this element, which
        // succeeds for an existing entry alone.
        float& stored = device.volumes[address.element];
        // Clamping comes before the comparison, so writing 1.5 to a volume of 1.0 stores nothing
        // new and sends no notification.
        const float clamped = std::clamp(*volume, 0.0f, 1.0f);
        if (stored != clamped) {
            stored = clamped;
            touchDevice(id);
            notify(id, {selector::volume, scope::output, address.element});
        }
        return status::ok;
    }
    if (selector == selector::mute) {
        auto muted = bytes::as<std::uint32_t>(value);
        if (!muted) return status::unspecified;
        // The scope and the presence of a mute control were settled by the read in writeProperty,
        // so the notification can name the output scope directly.
        if (spec.muted != (*muted != 0)) {
            spec.muted = *muted != 0;
            touchDevice(id);
            notify(id, {selector::mute, scope::output, mainElement});
        }
        return status::ok;
    }
    // An aggregate's format follows its main sub-device.
    if (device.aggregate) return status::illegalOperation;
    if (selector == selector::nominalSampleRate) {
        auto rate = bytes::as<double>(value);
        if (!rate) return status::unspecified;
        // Phrased as a negation so that a NaN, for which each comparison is false, is refused
        // together with zero and negative rates.
        if (!(*rate > 0.0)) return status::illegalOperation;
        if (spec.sampleRate != *rate) {
            spec.sampleRate = *rate;
            touchDevice(id);
            touchMember(spec.uid);  // the aggregates it clocks follow
            notify(id, globalAddress(selector::nominalSampleRate));
        }
        return status::ok;
    }
    if (selector == selector::bufferFrameSize) {
        auto frames = bytes::as<std::uint32_t>(value);
        if (!frames) return status::unspecified;
        if (*frames == 0) return status::illegalOperation;
        // Like the sample rate, the buffer size is inherited by aggregates, so the device's UID is
        // marked as well as its ID. The notification goes to the global address whatever scope the
        // write named, because reading this property ignores the scope.
        if (spec.bufferFrameSize != *frames) {
            spec.bufferFrameSize = *frames;
            touchDevice(id);
            touchMember(spec.uid);
            notify(id, globalAddress(selector::bufferFrameSize));
        }
        return status::ok;
    }
    return status::illegalOperation;
}

// One routine serves both defaults; the selector picks which member is replaced. The new default
// must be a present device with at least one output stream, which an aggregate may be too.
OSStatus AudioSystem::writeDefault(std::uint32_t selector, const Bytes& value) {
    const bool output = selector == selector::defaultOutput;
    if (!output && selector != selector::defaultSystemOutput) return status::illegalOperation;
    auto device = bytes::as<AudioObjectID>(value);
    if (!device) return status::unspecified;
    auto it = devices_.find(*device);
    if (it == devices_.end() || it->second.spec.outputStreams.empty()) return status::badDevice;
    setDefaultLocked(output ? defaultOutput_ : defaultSystemOutput_, selector, *device);
    return status::ok;
}

// ---- Listeners ----

OSStatus AudioSystem::addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                          AudioPropertyListenerProc proc, void* clientData) {
    constexpr auto operation = AudioOperation::addListener;
    std::lock_guard lock(mutex_);
    if (auto fault = takeFault(operation, object, address.selector)) {
        return finishCall(operation, object, address.selector, *fault);
    }
    if (!proc) return finishCall(operation, object, address.selector, status::illegalOperation);
    // The object must exist, but the property is not checked: a listener may be registered for an
    // address that cannot be read and will simply not be called until something notifies it.
    if (!objectExists(object)) return finishCall(operation, object, address.selector, status::badObject);
    // Repeated registrations are kept as separate entries. Adding the same one twice brings two
    // calls per notification and takes two removals to undo.
    listeners_.push_back({object, address, proc, clientData});
    return finishCall(operation, object, address.selector, status::ok);
}

OSStatus AudioSystem::removePropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                             AudioPropertyListenerProc proc, void* clientData) {
    constexpr auto operation = AudioOperation::removeListener;
    std::lock_guard lock(mutex_);
    if (auto fault = takeFault(operation, object, address.selector)) {
        return finishCall(operation, object, address.selector, *fault);
    }
    // All four parts must match, client data included, so one procedure can serve several clients
    // and lose them one at a time.
    const Listener wanted{object, address, proc, clientData};
    auto it = std::find(listeners_.begin(), listeners_.end(), wanted);
    if (it == listeners_.end()) {
        // Destroying a tap already drops its listeners, so a late removal is told badObject for a
        // vanished object and illegalOperation for a live one that lacks this listener.
        const OSStatus missing = objectExists(object) ? status::illegalOperation : status::badObject;
        return finishCall(operation, object, address.selector, missing);
    }
    listeners_.erase(it);
    // A pending replay makes the listener just removed receive one more call. The queued entry
    // carries its own copy of the listener, because the list no longer holds it when the delivery
    // runs.
    if (pendingReplays_ > 0) {
        --pendingReplays_;
        queue({object, address, wanted});
    }
    return finishCall(operation, object, address.selector, status::ok);
}

// Queues a call for the listeners of exactly this address, if there are any now.
void AudioSystem::notify(AudioObjectID object, AudioPropertyAddress address) {
    const bool heard = std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
        return listener.object == object && listener.address == address;
    });
    if (heard) queue({object, address, std::nullopt});
}

// The flag folds a burst into one posted task: ten changes before the thread wakes post once, and
// that task empties the queue. The caller must hold mutex_, which guards both the queue and the
// flag.
void AudioSystem::queue(Notification notification) {
    pending_.push_back(std::move(notification));
    if (notificationThread_ && !deliveryPosted_) {
        deliveryPosted_ = true;
        notificationThread_->post([this] { deliverNotifications(); });
    }
}

// Takes one notification at a time until the queue is empty and returns the number of procedures
// called, which differs from the number of notifications when several listeners share an address.
// deliveryMutex_ keeps two deliverers from interleaving their calls and is acquired before mutex_,
// so code holding mutex_ must not call this.
std::size_t AudioSystem::deliverNotifications() {
    std::lock_guard delivery(deliveryMutex_);
    std::size_t calls = 0;
    for (;;) {
        std::vector<Listener> due;
        {
            std::lock_guard lock(mutex_);
            // Cleared under the same lock that sees the queue empty. A notification queued right
            // after that finds the flag down and posts a new task, so none is left stranded; one
            // queued while the loop still runs may post an extra task that finds nothing to do.
            deliveryPosted_ = false;
            if (pending_.empty()) break;
            Notification next = pending_.front();
            pending_.pop_front();
            if (next.replay) {
                due.push_back(*next.replay);
            } else {
                // Listeners are matched at delivery, not when the change happened. One removed in
                // between is skipped, one added in between is called, and a replay bypasses the
                // list altogether.
                for (const auto& listener : listeners_) {
                    if (listener.object == next.object && listener.address == next.address) due.push_back(listener);
                }
            }
        }
        // Without the lock: a procedure may call back into the system.
        for (const auto& listener : due) {
            listener.proc(listener.object, 1, &listener.address, listener.clientData);
            ++calls;
        }
    }
    return calls;
}

std::size_t AudioSystem::pendingNotificationCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Drops undelivered notifications too, replays included, so those still queued for a destroyed
// object reach nobody.
void AudioSystem::removeObjectListeners(AudioObjectID object) {
    std::erase_if(listeners_, [&](const Listener& listener) { return listener.object == object; });
    std::erase_if(pending_, [&](const Notification& pending) { return pending.object == object; });
}

bool AudioSystem::objectExists(AudioObjectID object) const {
    return object == systemObject || devices_.contains(object) || streams_.contains(object) ||
           processes_.contains(object) || taps_.contains(object);
}

// ---- Taps ----

OSStatus AudioSystem::checkTapDescription(const TapDescription& description) const {
    // A description without a device has no stream to validate, so it passes at once. With a
    // device, a stream is optional but must be an index into its output streams: for two streams,
    // 0 and 1 pass while 2 and -1 give illegalOperation.
    if (description.deviceUID.empty()) return status::ok;
    const DeviceObject* device = findDevice(description.deviceUID);
    if (!device) return status::badDevice;
    if (description.stream &&
        (*description.stream < 0 || std::size_t(*description.stream) >= device->spec.outputStreams.size())) {
        return status::illegalOperation;
    }
    return status::ok;
}

// The width of the input stream this tap adds to an aggregate. On a device with output streams of
// 2 and 6 channels, stream 1 gives 6, no stream means the first and gives 2, and a mixdown gives 2
// regardless. The device can disappear after the tap was accepted, so a failed lookup falls back
// to stereo.
std::uint32_t AudioSystem::tapChannels(const TapDescription& description) const {
    if (description.mixdown) return 2;
    const DeviceObject* device = findDevice(description.deviceUID);
    const auto stream = std::size_t(description.stream.value_or(0));
    if (!device || stream >= device->spec.outputStreams.size()) return 2;
    return device->spec.outputStreams[stream];
}

OSStatus AudioSystem::getTapDescription(AudioObjectID tap, TapDescription* outDescription) {
    // Journaled as an ordinary property read of the tap description, so a fault set up for that
    // property applies here as well.
    constexpr auto operation = AudioOperation::getProperty;
    std::lock_guard lock(mutex_);
    if (auto fault = takeFault(operation, tap, selector::tapDescription)) {
        return finishCall(operation, tap, selector::tapDescription, *fault);
    }
    auto it = taps_.find(tap);
    if (it == taps_.end()) return finishCall(operation, tap, selector::tapDescription, status::badObject);
    if (!outDescription) return finishCall(operation, tap, selector::tapDescription, status::illegalOperation);
    *outDescription = it->second.description;
    return finishCall(operation, tap, selector::tapDescription, status::ok);
}

OSStatus AudioSystem::setTapDescription(AudioObjectID tap, const TapDescription& description) {
    constexpr auto operation = AudioOperation::setProperty;
    // Permission is asked for before the Change opens, and so even by calls that a fault or an
    // unknown tap then ends.
    askCapturePermission();
    Change change(*this);
    if (auto fault = takeFault(operation, tap, selector::tapDescription)) {
        return finishCall(operation, tap, selector::tapDescription, *fault);
    }
    auto it = taps_.find(tap);
    if (it == taps_.end()) return finishCall(operation, tap, selector::tapDescription, status::badObject);
    if (!capturePermission_) return finishCall(operation, tap, selector::tapDescription, status::permissionDenied);
    if (OSStatus invalid = checkTapDescription(description); invalid != status::ok) {
        return finishCall(operation, tap, selector::tapDescription, invalid);
    }
    TapDescription stored = description;
    stored.uid = it->second.uid;  // a tap keeps its UID
    // The comparison comes after the tap's own UID is put back, so a caller's description that
    // differs in its UID alone counts as no change and sends nothing.
    if (stored != it->second.description) {
        // What the tap hears changes, and which processes it silences.
        touchMember(it->second.uid);
        touched_.directPlayback = true;
        it->second.description = std::move(stored);
        notify(tap, globalAddress(selector::tapDescription));
    }
    return finishCall(operation, tap, selector::tapDescription, status::ok);
}

OSStatus AudioSystem::createProcessTap(const TapDescription& description, AudioObjectID* outTap) {
    constexpr auto operation = AudioOperation::createTap;
    askCapturePermission();
    Change change(*this);
    if (auto fault = takeFault(operation, unknownObject, 0)) return finishCall(operation, unknownObject, 0, *fault);
    if (!outTap) return finishCall(operation, unknownObject, 0, status::illegalOperation);
    if (!capturePermission_) return finishCall(operation, unknownObject, 0, status::permissionDenied);
    if (OSStatus invalid = checkTapDescription(description); invalid != status::ok) {
        return finishCall(operation, unknownObject, 0, invalid);
    }
    // The ID and the generated number are drawn once every check has passed, so a refused call
    // uses up neither.
    const AudioObjectID id = newID();
    TapObject tap{description, description.uid.empty() ? generatedTapUID(nextTapNumber_++) : description.uid};
    // Stored in the description as well, so getTapDescription reports a generated UID that the
    // caller can list in an aggregate.
    tap.description.uid = tap.uid;
    touchMember(tap.uid);  // an aggregate that lists the UID takes the new tap
    touched_.directPlayback = true;
    taps_.emplace(id, std::move(tap));
    *outTap = id;
    return finishCall(operation, id, 0, status::ok);
}

OSStatus AudioSystem::destroyProcessTap(AudioObjectID tap) {
    constexpr auto operation = AudioOperation::destroyTap;
    Change change(*this);
    if (auto fault = takeFault(operation, tap, 0)) return finishCall(operation, tap, 0, *fault);
    auto it = taps_.find(tap);
    if (it == taps_.end()) return finishCall(operation, tap, 0, status::badObject);
    // The UID must be read before the entry is erased. Aggregates that list it are not destroyed:
    // they keep the member in their description and lose its stream.
    touchMember(it->second.uid);
    touched_.directPlayback = true;
    taps_.erase(it);
    removeObjectListeners(tap);
    return finishCall(operation, tap, 0, status::ok);
}

// ---- Aggregates ----

DeviceSpec AudioSystem::aggregateShape(const AggregateDeviceDescription& description) const {
    // Builds the format an aggregate should have right now from the devices and taps present; a
    // member that is missing adds nothing. Streams are joined in the order of the description,
    // inputs of sub-devices before those of taps: a sub-device with outputs of 2 channels and one
    // with 6 give {2, 6}, and a stereo tap adds a 2 at the end of the inputs.
    DeviceSpec shape{
        .uid = description.uid,
        .name = description.name,
        .transportType = transport::aggregate,
        .outputStreams = {},
        .volumeControl = VolumeControl::none,
        .hasMute = false,
    };
    for (const auto& member : description.subDevices) {
        if (const DeviceObject* device = findDevice(member.uid)) {
            const auto& spec = device->spec;
            shape.outputStreams.insert(shape.outputStreams.end(), spec.outputStreams.begin(), spec.outputStreams.end());
            shape.inputStreams.insert(shape.inputStreams.end(), spec.inputStreams.begin(), spec.inputStreams.end());
        }
    }
    for (const auto& member : description.taps) {
        for (const auto& [id, tap] : taps_) {
            if (tap.uid == member.uid) shape.inputStreams.push_back(tapChannels(tap.description));
        }
    }
    std::string main = description.mainSubDevice;
    // Without a named main sub-device the first one sets the rate and buffer size. If that device
    // is absent, both keep the defaults of DeviceSpec.
    if (main.empty() && !description.subDevices.empty()) main = description.subDevices.front().uid;
    if (const DeviceObject* clock = findDevice(main)) {
        shape.sampleRate = clock->spec.sampleRate;
        shape.bufferFrameSize = clock->spec.bufferFrameSize;
    }
    return shape;
}

// Brings aggregates in line with members that changed, appeared or went. It skips those with no
// touched member, unless everything is marked as touched.
void AudioSystem::refreshAggregates() {
    if (!touched_.everything && touched_.members.empty()) return;
    const auto touched = [&](const auto& members) {
        return std::any_of(members.begin(), members.end(),
                           [&](const AggregateMember& member) { return touched_.members.contains(member.uid); });
    };
    for (auto& [id, device] : devices_) {
        if (!device.aggregate) continue;
        if (!touched_.everything && !touched(device.aggregate->subDevices) && !touched(device.aggregate->taps)) {
            continue;
        }
        // Marked even if the shape turns out the same: a tap can start hearing other processes
        // without changing its channel count.
        touchDevice(id);
        const DeviceSpec shape = aggregateShape(*device.aggregate);
        DeviceSpec& spec = device.spec;
        // The differences are taken before the old format is overwritten, since they decide which
        // notifications go out. Streams are rebuilt for a changed layout alone, so a new sample
        // rate by itself does not replace stream objects that clients may hold IDs of.
        const bool outputChanged = shape.outputStreams != spec.outputStreams;
        const bool inputChanged = shape.inputStreams != spec.inputStreams;
        const bool rateChanged = shape.sampleRate != spec.sampleRate;
        const bool framesChanged = shape.bufferFrameSize != spec.bufferFrameSize;
        spec = shape;
        if (outputChanged || inputChanged) rebuildStreams(id, device);
        if (outputChanged) notify(id, {selector::streamLayout, scope::output, mainElement});
        if (inputChanged) notify(id, {selector::streamLayout, scope::input, mainElement});
        if (rateChanged) notify(id, globalAddress(selector::nominalSampleRate));
        if (framesChanged) notify(id, globalAddress(selector::bufferFrameSize));
    }
}

OSStatus AudioSystem::createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* outDevice) {
    constexpr auto operation = AudioOperation::createAggregate;
    Change change(*this);
    if (auto fault = takeFault(operation, unknownObject, 0)) return finishCall(operation, unknownObject, 0, *fault);
    if (!outDevice || description.uid.empty() || findDevice(description.uid)) {
        return finishCall(operation, unknownObject, 0, status::illegalOperation);
    }
    auto isSubDevice = [&](const std::string& uid) {
        const DeviceObject* device = findDevice(uid);
        // Another aggregate is refused as a sub-device. That keeps aggregates one level deep, so
        // refreshAggregates can settle them in a single pass in whatever order it meets them.
        return device && !device->aggregate;
    };
    for (const auto& member : description.subDevices) {
        if (!isSubDevice(member.uid)) return finishCall(operation, unknownObject, 0, status::badDevice);
    }
    // A named main sub-device must be among the listed ones; being present in the system is not
    // enough.
    if (!description.mainSubDevice.empty() &&
        std::none_of(description.subDevices.begin(), description.subDevices.end(),
                     [&](const AggregateMember& member) { return member.uid == description.mainSubDevice; })) {
        return finishCall(operation, unknownObject, 0, status::badDevice);
    }
    // Members must exist at creation, although they may vanish afterwards, which aggregateShape
    // tolerates.
    for (const auto& member : description.taps) {
        const bool known = std::any_of(taps_.begin(), taps_.end(),
                                       [&](const auto& entry) { return entry.second.uid == member.uid; });
        if (!known) return finishCall(operation, unknownObject, 0, status::badObject);
    }
    const AudioObjectID id = addDeviceLocked(aggregateShape(description), description);
    *outDevice = id;
    return finishCall(operation, id, 0, status::ok);
}

OSStatus AudioSystem::destroyAggregateDevice(AudioObjectID device) {
    constexpr auto operation = AudioOperation::destroyAggregate;
    Change change(*this);
    if (auto fault = takeFault(operation, device, 0)) return finishCall(operation, device, 0, *fault);
    auto it = devices_.find(device);
    if (it == devices_.end()) return finishCall(operation, device, 0, status::badObject);
    if (!it->second.aggregate) return finishCall(operation, device, 0, status::illegalOperation);
    removeDeviceLocked(device);
    // An aggregate with output streams can be chosen as a default, so the defaults are checked
    // again once it is gone.
    repairDefaults();
    return finishCall(operation, device, 0, status::ok);
}

// ---- IOProcs: the bookkeeping; the cycles run from the plans (AudioSystemIO.cpp) ----

OSStatus AudioSystem::createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                     AudioDeviceIOProcID* outID) {
    constexpr auto operation = AudioOperation::createIOProc;
    Change change(*this);
    if (auto fault = takeFault(operation, device, 0)) return finishCall(operation, device, 0, *fault);
    if (!devices_.contains(device)) return finishCall(operation, device, 0, status::badObject);
    if (!proc || !outID) return finishCall(operation, device, 0, status::illegalOperation);
    const AudioDeviceIOProcID id = nextIOProcID_++;
    // A new IOProc is registered but not running; startDevice sets the flag.
    ioProcs_.emplace(id, IOProcObject{device, proc, clientData, false});
    touchDevice(device);
    *outID = id;
    return finishCall(operation, device, 0, status::ok);
}

// Start, stop and destroy: the IOProc must be one of the device's.
OSStatus AudioSystem::ioProcCall(AudioOperation operation, AudioObjectID device, AudioDeviceIOProcID id,
                                 const std::function<void(IOProcMap::iterator)>& action) {
    Change change(*this);
    if (auto fault = takeFault(operation, device, 0)) return finishCall(operation, device, 0, *fault);
    if (!devices_.contains(device)) return finishCall(operation, device, 0, status::badObject);
    auto it = ioProcs_.find(id);
    if (it == ioProcs_.end() || it->second.device != device) {
        return finishCall(operation, device, 0, status::illegalOperation);
    }
    // The action runs after the device and its ownership of the IOProc are confirmed, so it can
    // use the iterator freely. It may also erase the entry, which is why the line after it uses
    // the device argument and not the iterator.
    action(it);
    touchDevice(device);
    return finishCall(operation, device, 0, status::ok);
}

OSStatus AudioSystem::startDevice(AudioObjectID device, AudioDeviceIOProcID id) {
    // Starting an IOProc that already runs sets the same flag again and succeeds.
    return ioProcCall(AudioOperation::startDevice, device, id, [](auto it) { it->second.running = true; });
}

// Once these return, no call of the IOProc is in flight: the change settles the device's I/O
// after publishing a plan without it.
OSStatus AudioSystem::stopDevice(AudioObjectID device, AudioDeviceIOProcID id) {
    return ioProcCall(AudioOperation::stopDevice, device, id, [this](auto it) {
        it->second.running = false;
        settleIO(it->second.device);
    });
}

OSStatus AudioSystem::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id) {
    return ioProcCall(AudioOperation::destroyIOProc, device, id, [this](auto it) {
        // Comes before the erase because it reads the device from the entry.
        settleIO(it->second.device);
        ioProcs_.erase(it);
    });
}

// Stores a shared pointer, so the device's I/O object outlives its removal from deviceIO_ until it
// has been settled. A device that has no I/O object has nothing in flight to wait for.
void AudioSystem::settleIO(AudioObjectID device) {
    if (auto io = deviceIO_.find(device); io != deviceIO_.end()) settlingIO_.push_back(io->second);
}

// Falls back to the PID itself both for an unknown process and for one that names nobody else: if
// 501 names 500 the answer is 500, and an unlisted 777 gives 777. It takes no fault and leaves no
// journal entry.
std::int32_t AudioSystem::responsiblePID(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(processID(pid));
    return it == processes_.end() ? pid : it->second.spec.responsiblePID.value_or(pid);
}

}  // namespace harlune::platform

#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/coreaudio/AudioFaults.h"
#include "platform/coreaudio/AudioObjects.h"
#include "platform/coreaudio/SimulatedDriver.h"
#include "platform/dispatch/Subscription.h"

namespace harlune::platform {

class NotificationCenter;
class ThreadLoop;

// The simulated audio server. It has two faces:
//  - the interface Harlune's hardware records call (the first block of members): byte-exact
//    property access, listeners, taps, aggregates and IOProcs, each answering a status;
//  - the world a test or scene builds and observes (the second block): devices, processes,
//    permission, restarts, the driver's plug-in folder, faults, the journal and live counts.
// Every member may be called from any thread. Listener procedures never run inside the call that
// caused the change: in manual mode the test delivers them (deliverNotifications), in realtime
// mode a notification thread does.
class AudioSystem {
public:
    // With a notification centre, the driver hears its activate and deactivate notifications.
    explicit AudioSystem(AudioClockMode mode = AudioClockMode::manual, NotificationCenter* notifications = nullptr);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // ---- The interface Harlune calls ----

    // Numbers and object lists are answered as raw bytes (lists: packed uint32_t; 'slay': an
    // AudioBufferList with null data pointers; strings: UTF-8 without a terminator). A read copies
    // at most *ioSize bytes and sets *ioSize to the number copied.
    OSStatus propertyDataSize(AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t* outSize);
    OSStatus getPropertyData(AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t* ioSize,
                             void* outData);
    OSStatus setPropertyData(AudioObjectID object, const AudioPropertyAddress& address, std::uint32_t size,
                             const void* data);
    bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address);

    OSStatus addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                 AudioPropertyListenerProc proc, void* clientData);
    OSStatus removePropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                    AudioPropertyListenerProc proc, void* clientData);

    // A tap's 'tdsc' (typed; the byte calls refuse it with 'nope'). Writing needs the capture
    // permission ('!hog').
    OSStatus getTapDescription(AudioObjectID tap, TapDescription* outDescription);
    OSStatus setTapDescription(AudioObjectID tap, const TapDescription& description);

    OSStatus createProcessTap(const TapDescription& description, AudioObjectID* outTap);
    OSStatus destroyProcessTap(AudioObjectID tap);
    OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID* outDevice);
    OSStatus destroyAggregateDevice(AudioObjectID device);

    OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                            AudioDeviceIOProcID* outID);
    OSStatus startDevice(AudioObjectID device, AudioDeviceIOProcID id);
    OSStatus stopDevice(AudioObjectID device, AudioDeviceIOProcID id);
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID id);

    // The application a helper process works for; the pid itself when it has none (or is unknown).
    std::int32_t responsiblePID(std::int32_t pid) const;

    // ---- The world ----

    // Adds a device at the end of the device list (and 'dev#' notifies). The first output device
    // becomes the default output and default system output when there is none.
    AudioObjectID addDevice(DeviceSpec spec);
    // Removes a device; a default that pointed at it moves to the first remaining output device.
    bool removeDevice(const std::string& uid);
    void setDeviceLayout(const std::string& uid, std::vector<std::uint32_t> outputStreams,
                         std::vector<std::uint32_t> inputStreams);
    void setDeviceName(const std::string& uid, std::string name);
    void setDeviceSampleRate(const std::string& uid, double rate);
    void setDeviceBufferFrameSize(const std::string& uid, std::uint32_t frames);
    void setDeviceVolume(const std::string& uid, std::uint32_t element, float volume);
    void setDeviceMute(const std::string& uid, bool muted);
    void setDefaultOutput(const std::string& uid);
    void setDefaultSystemOutput(const std::string& uid);

    AudioObjectID addProcess(ProcessSpec spec);
    bool removeProcess(std::int32_t pid);
    void setProcessPlaying(std::int32_t pid, bool playing);

    void setCapturePermission(bool granted);
    // Stops all I/O, invalidates every tap, aggregate and IOProc, renumbers devices and processes
    // (UIDs stay), rescans the plug-in folder, then notifies 'srst', 'dev#', 'prs#' and the defaults.
    void restartService();
    void setPlugInFolder(std::filesystem::path folder);

    void injectFault(AudioFault fault);
    void injectFault(AnswerSizeFault fault);
    // The next `count` listener removals that succeed still deliver one more call afterwards.
    void replayListenerAfterRemoval(int count = 1);
    void clearFaults();

    // Observation.
    std::optional<AudioObjectID> deviceID(const std::string& uid) const;
    std::optional<DeviceSpec> device(const std::string& uid) const;  // current state
    std::optional<float> deviceVolume(const std::string& uid, std::uint32_t element) const;
    std::optional<AudioObjectID> processObject(std::int32_t pid) const;
    std::optional<AggregateDeviceDescription> aggregateDescription(AudioObjectID device) const;
    std::optional<std::string> defaultOutputUID() const;
    std::optional<std::string> defaultSystemOutputUID() const;
    bool isDriverLoaded() const;
    // The calls so far, oldest first (the most recent 65536).
    std::vector<AudioCall> journal() const;
    void clearJournal();
    AudioLiveCounts liveCounts() const;

    // Manual mode: runs the pending listener calls on this thread, including calls queued while
    // they run. Returns how many procedures were called. Not to be called from a listener.
    std::size_t deliverNotifications();
    std::size_t pendingNotificationCount() const;

private:
    struct Listener {
        AudioObjectID object;
        AudioPropertyAddress address;
        AudioPropertyListenerProc proc;
        void* clientData;
        bool operator==(const Listener&) const = default;
    };
    struct Notification {
        AudioObjectID object;
        AudioPropertyAddress address;
        std::optional<Listener> replay;  // a late call to a removed listener
    };
    using Bytes = std::vector<std::uint8_t>;
    using IOProcMap = std::map<AudioDeviceIOProcID, IOProcObject>;

    // Everything below runs with mutex_ held.
    OSStatus finishCall(AudioOperation operation, AudioObjectID object, std::uint32_t selector, OSStatus status);
    std::optional<OSStatus> takeFault(AudioOperation operation, AudioObjectID object, std::uint32_t selector);
    OSStatus readProperty(AudioObjectID object, const AudioPropertyAddress& address, Bytes& out) const;
    OSStatus writeProperty(AudioObjectID object, const AudioPropertyAddress& address, const Bytes& value);
    OSStatus readDeviceProperty(const DeviceObject& device, const AudioPropertyAddress& address, Bytes& out) const;
    OSStatus writeDeviceProperty(AudioObjectID id, DeviceObject& device, const AudioPropertyAddress& address,
                                 const Bytes& value);
    OSStatus writeDefault(std::uint32_t selector, const Bytes& value);
    void writeDeviceValue(const std::string& uid, const AudioPropertyAddress& address, const Bytes& value);
    OSStatus checkTapDescription(const TapDescription& description) const;
    bool objectExists(AudioObjectID object) const;
    OSStatus ioProcCall(AudioOperation operation, AudioObjectID device, AudioDeviceIOProcID id,
                        const std::function<void(IOProcMap::iterator)>& action);

    AudioObjectID newID() { return nextID_++; }
    DeviceObject* findDevice(const std::string& uid, AudioObjectID* outID = nullptr);
    const DeviceObject* findDevice(const std::string& uid) const;
    ProcessObject* findProcess(std::int32_t pid);
    AudioObjectID addDeviceLocked(DeviceSpec spec, std::optional<AggregateDeviceDescription> aggregate);
    void removeDeviceLocked(AudioObjectID id);
    void rebuildStreams(AudioObjectID id, DeviceObject& device);
    void resetVolumes(DeviceObject& device);
    void refreshAggregates();
    DeviceSpec aggregateShape(const AggregateDeviceDescription& description) const;
    std::uint32_t tapChannels(const TapDescription& description) const;
    void setDefaultLocked(AudioObjectID& slot, std::uint32_t selector, AudioObjectID device);
    void repairDefaults();
    void reconcileDriver();
    void removeObjectListeners(AudioObjectID object);
    void notify(AudioObjectID object, AudioPropertyAddress address);
    void queue(Notification notification);

    const AudioClockMode mode_;
    mutable std::mutex mutex_;
    std::mutex deliveryMutex_;  // one delivery at a time
    AudioObjectID nextID_ = systemObject + 1;
    AudioDeviceIOProcID nextIOProcID_ = 1;
    std::uint32_t nextTapNumber_ = 1;
    std::map<AudioObjectID, DeviceObject> devices_;  // by ID, which is also list order
    std::map<AudioObjectID, StreamObject> streams_;
    std::map<AudioObjectID, ProcessObject> processes_;
    std::map<AudioObjectID, TapObject> taps_;
    IOProcMap ioProcs_;
    AudioObjectID defaultOutput_ = unknownObject;
    AudioObjectID defaultSystemOutput_ = unknownObject;
    bool capturePermission_ = true;
    SimulatedDriver driver_;
    AudioFaults faults_;
    int pendingReplays_ = 0;
    static constexpr std::size_t journalCapacity = 1 << 16;
    std::deque<AudioCall> journal_;
    std::vector<Listener> listeners_;
    std::deque<Notification> pending_;
    bool deliveryPosted_ = false;
    std::vector<Subscription> driverNotifications_;
    std::unique_ptr<ThreadLoop> notificationThread_;  // realtime mode
};

}  // namespace harlune::platform

#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/coreaudio/AudioFaults.h"
#include "platform/coreaudio/AudioObjects.h"
#include "platform/coreaudio/SimulatedDriver.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Subscription.h"

namespace harlune::platform {

class DeviceIO;
class FrameRing;
class NotificationCenter;
class ThreadLoop;
class WavWriter;
struct IOCursor;
struct IOPlan;
struct IOSource;

// The simulated audio server. It has two faces:
//  - the interface Harlune's hardware records call (the first block of members): byte-exact
//    property access, listeners, taps, aggregates and IOProcs, each answering a status;
//  - the world a test or scene builds and observes (the second block): devices, processes,
//    permission, restarts, the driver's plug-in folder, faults, the journal and live counts.
// Every member may be called from any thread. Listener procedures never run inside the call that
// caused the change: in manual mode the test delivers them (deliverNotifications), in realtime
// mode a notification thread does.
//
// I/O: a device whose IOProcs run calls them once per cycle with its input buffers (an
// aggregate's: its sub-devices' inputs, silent, then its taps' audio) and its output buffers; what
// they write goes to the output devices the streams belong to. An output device plays what its
// IOProcs and its aggregates wrote to it plus its processes' direct output (unless a muted tap
// hears them), times its volume, and is observed by capturing or writing to a WAV file. In manual
// mode runCycles drives everything on the caller's thread; in realtime mode every device with work
// runs on a thread of its own, one cycle per buffer period. IOProcs are called with the thread
// marked as real-time (RealtimeThreadScope) and must not call back into the system.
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
    // Where the user's grant is kept when it can change while the system runs: asked afresh before
    // every tap is made or its description written, as a system asks its privacy settings, on the
    // caller's thread and without the audio system's lock; none from it leaves the permission as
    // it was. Set before the audio system is used.
    using PermissionSource = std::function<std::optional<bool>()>;
    void setCapturePermissionSource(PermissionSource source);
    // Stops all I/O, invalidates every tap, aggregate and IOProc, renumbers devices and processes
    // (UIDs stay), rescans the plug-in folder, then notifies 'srst', 'dev#', 'prs#' and the defaults.
    void restartService();
    // Loads the driver from `folder` (at every restart too) when the folder, judged afresh each time,
    // is not refused.
    void setPlugInFolder(PlugInFolder folder);

    void injectFault(AudioFault fault);
    void injectFault(AnswerSizeFault fault);
    void injectFault(IOCycleFault fault);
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

    // Manual mode: runs `count` I/O cycles on this thread. In each, every device with running
    // IOProcs calls them once (in device order), then every observed output device plays one period
    // of its own buffer size. Does nothing in realtime mode.
    void runCycles(int count = 1);

    // What an output device plays, per stream (interleaved float), from its next period on. A new
    // capture starts empty. False for an unknown device or one without output.
    bool startCapture(const std::string& uid);
    // Everything captured so far on that stream.
    std::vector<float> capturedOutput(const std::string& uid, std::size_t stream = 0);
    void stopCapture(const std::string& uid);
    // Writes what an output device plays, every stream side by side, to a 32-bit float WAV file at
    // the device's rate. False for an unknown device, one without output, or a file that cannot
    // be created. A change of the device's channel count ends the file.
    bool startWavOutput(const std::string& uid, const std::filesystem::path& path);
    // Where a WAV file's trouble is said (it cannot be made, or writing it stopped): a console line
    // unless replaced. Replaced before the first file is started; called on the caller's thread or
    // the recording thread.
    void setWavReport(std::function<void(const std::string& line)> report);
    void stopWavOutput(const std::string& uid);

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
    // The bus from a device's IOProcs to one output stream of a device: (writer, target, stream).
    using BusKey = std::tuple<AudioObjectID, AudioObjectID, std::size_t>;
    // Where a device reading a tap is in one process the tap hears: (reader, tap, process).
    using CursorKey = std::tuple<AudioObjectID, AudioObjectID, AudioObjectID>;

    // Holds the lock for a change of the world. On release it hands the devices the change touched
    // their new I/O plans, unlocks, and only then waits for the I/O that the change ended, so that
    // no cycle is ever waited for with the lock held.
    class Change {
    public:
        explicit Change(AudioSystem& system);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        AudioSystem& system_;
        std::unique_lock<std::mutex> lock_;
    };

    // What an output device plays, kept for its observers.
    struct Recording {
        // The ring has one producer, the I/O of the device it was made for (IDs are never reused).
        AudioObjectID device = unknownObject;
        std::vector<std::uint32_t> streams;  // the layout the ring was made for
        std::shared_ptr<FrameRing> ring;
        bool capturing = false;
        std::vector<std::vector<float>> captured;  // per stream
        std::unique_ptr<WavWriter> wav;
    };

    // What the current change may have altered, so that only those devices are planned again: a
    // change touches devices by ID, and devices and taps by UID (the aggregates listing one
    // follow it); one that changes what processes a device plays directly, or the world at large,
    // says so.
    struct Touched {
        std::set<AudioObjectID> devices;
        std::set<std::string> members;
        bool directPlayback = false;
        bool everything = false;
    };

    // Takes the permission source's answer, if any; without the lock held.
    void askCapturePermission();

    // Everything below runs with mutex_ held.
    void touchDevice(AudioObjectID id) { touched_.devices.insert(id); }
    void touchMember(const std::string& uid) { touched_.members.insert(uid); }
    void touchEverything() { touched_.everything = true; }
    // The taps that hear a process, and the devices it plays on directly.
    void touchProcess(AudioObjectID id, const ProcessObject& process);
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
    // Once the change ends, no cycle of the device's I/O is in flight.
    void settleIO(AudioObjectID device);

    AudioObjectID newID() { return nextID_++; }
    DeviceObject* findDevice(const std::string& uid, AudioObjectID* outID = nullptr);
    const DeviceObject* findDevice(const std::string& uid, AudioObjectID* outID = nullptr) const;
    AudioObjectID processID(std::int32_t pid) const;  // unknownObject when there is none
    std::optional<std::string> deviceUID(AudioObjectID id) const;
    AudioObjectID deviceIDLocked(const std::string& uid) const;  // unknownObject when there is none
    AudioObjectID addDeviceLocked(DeviceSpec spec, std::optional<AggregateDeviceDescription> aggregate);
    void removeDeviceLocked(AudioObjectID id);
    void rebuildStreams(AudioObjectID id, DeviceObject& device);
    void resetVolumes(DeviceObject& device);
    // Reshapes the aggregates that list a touched member (every one after a change of everything),
    // and touches them.
    void refreshAggregates();
    DeviceSpec aggregateShape(const AggregateDeviceDescription& description) const;
    std::uint32_t tapChannels(const TapDescription& description) const;
    void setDefaultLocked(AudioObjectID& slot, std::uint32_t selector, AudioObjectID device);
    void repairDefaults();
    void reconcileDriver();
    void removeObjectListeners(AudioObjectID object);
    // I/O (AudioSystemIO.cpp).
    // Plans the touched devices again, and the devices whose playback lists their buses.
    void publishPlansLocked();
    std::shared_ptr<IOPlan> ioPlan(AudioObjectID id, const DeviceObject& device,
                                   std::map<BusKey, std::shared_ptr<FrameRing>>& buses,
                                   std::map<CursorKey, std::shared_ptr<IOCursor>>& cursors);
    void addPlayback(IOPlan& plan, AudioObjectID id, const DeviceObject& device,
                     const std::map<BusKey, std::shared_ptr<FrameRing>>& buses);
    std::vector<std::pair<AudioObjectID, std::size_t>> outputTargets(AudioObjectID id, const DeviceObject& device) const;
    std::string processOutputUID(const ProcessObject& process) const;
    bool tapHears(const TapDescription& description, AudioObjectID id, const ProcessObject& process) const;
    std::vector<IOSource> tapSources(AudioObjectID reader, AudioObjectID tapID, const TapDescription& description,
                                     std::map<CursorKey, std::shared_ptr<IOCursor>>& cursors) const;
    void syncRecordingsLocked();
    void touchRecording(AudioObjectID id, const std::string& uid);
    // With recordingMutex_ held (and mutex_ or not): hands what the I/O recorded to the capture
    // and the WAV file.
    Recording* findRecording(const std::string& uid);
    static void drainRecording(Recording& recording);
    void drainRecordings();  // takes recordingMutex_
    void notify(AudioObjectID object, AudioPropertyAddress address);
    void queue(Notification notification);

    const AudioClockMode mode_;
    mutable std::mutex mutex_;
    std::mutex deliveryMutex_;  // one delivery at a time
    AudioObjectID nextID_ = systemObject + 1;
    AudioDeviceIOProcID nextIOProcID_ = 1;
    std::uint32_t nextTapNumber_ = 1;
    std::map<AudioObjectID, DeviceObject> devices_;  // by ID, which is also list order
    std::unordered_map<AudioObjectID, StreamObject> streams_;  // looked up by ID only
    std::map<AudioObjectID, ProcessObject> processes_;
    std::map<AudioObjectID, TapObject> taps_;
    IOProcMap ioProcs_;
    Touched touched_;
    AudioObjectID defaultOutput_ = unknownObject;
    AudioObjectID defaultSystemOutput_ = unknownObject;
    bool capturePermission_ = true;
    PermissionSource permissionSource_;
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
    // I/O. DeviceIO waits happen only after the lock is released (Change).
    std::map<AudioObjectID, std::shared_ptr<DeviceIO>> deviceIO_;
    std::vector<std::shared_ptr<DeviceIO>> endedIO_;     // of removed devices: shut down
    std::vector<std::shared_ptr<DeviceIO>> settlingIO_;  // whose IOProcs stopped: settle
    std::map<BusKey, std::shared_ptr<FrameRing>> buses_;
    std::map<CursorKey, std::shared_ptr<IOCursor>> cursors_;
    std::mutex recordingMutex_;  // after mutex_ when both are held
    std::map<std::string, Recording> recordings_;  // by device UID
    std::function<void(const std::string& line)> wavReport_;
    std::unique_ptr<ThreadLoop> recordingThread_;  // realtime mode: drains the recordings
    TimerHandle recordingDrain_;
};

}  // namespace harlune::platform

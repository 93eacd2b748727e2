/*
 * Joins the audio engine's parts to the published values the views observe. The constructor builds
 * the parts, each from those before it, and create() then calls initialise() to connect them.
 * Changes of the pipeline, the devices and the takeover arrive through the handlers bindPublishers
 * installs, which copy them into published values, rebuild derived ones or start a reaction;
 * routing and settings changes arrive through the stores' didChange callbacks. These handlers hold
 * the coordinator weakly, while posted tasks hold just what they use.
 */
#include "mixer/AudioMixerCoordinator.h"

#include <algorithm>

#include "audio/MasterAudioParameters.h"
#include "devices/OutputDeviceManager.h"
#include "mixer/DeviceSyncDelayCommitter.h"
#include "mixer/SystemTakeoverController.h"
#include "pipeline/AppMetadataCache.h"
#include "platform/foundation/LocalizedCompare.h"
#include "preferences/MixerPreferencesStore.h"
#include "services/AppSettingsStore.h"

namespace harlune {

namespace {

// The session pipeline on the coordinator's own device manager, preferences store and a new set of
// master cells (which every session and the takeover controller share).
std::shared_ptr<AudioSessionPipeline> makePipeline(AudioMixerCoordinator::PipelineParts parts,
                                                   std::shared_ptr<OutputDeviceManager> deviceManager,
                                                   std::shared_ptr<MixerPreferencesStore> preferencesStore,
                                                   platform::Executor& mainQueue) {
    return AudioSessionPipeline::create({std::move(deviceManager), std::move(preferencesStore), std::move(parts.metadata),
                                         std::make_shared<MasterAudioParameters>(), std::move(parts.tapCleanup),
                                         std::move(parts.hardware), {.graceInterval = parts.retentionGrace}},
                                        mainQueue);
}

}  // namespace

std::shared_ptr<AudioMixerCoordinator> AudioMixerCoordinator::create(Dependencies dependencies,
                                                                     platform::Executor& mainQueue) {
    const auto coordinator =
        std::shared_ptr<AudioMixerCoordinator>(new AudioMixerCoordinator(std::move(dependencies), mainQueue));
    // Cannot be part of the constructor: weak_from_this() is empty until a shared_ptr owns the
    // object, and handlers made from it then would never find the coordinator.
    coordinator->initialise();
    return coordinator;
}

// Members are initialised in the order the class declares them, and that order matters. The device
// manager needs the settings store and the hardware, the metadata cache is copied out before
// makePipeline takes the pipeline parts, and the takeover controller takes its master cells from
// the finished pipeline.
AudioMixerCoordinator::AudioMixerCoordinator(Dependencies dependencies, platform::Executor& mainQueue)
    : mainQueue_(mainQueue),
      hardware_(std::move(dependencies.hardware)),
      settingsStore_(std::move(dependencies.settingsStore)),
      deviceManager_(OutputDeviceManager::create(settingsStore_, hardware_)),
      preferencesStore_(dependencies.preferencesStore
                            ? std::move(dependencies.preferencesStore)
                            : std::make_shared<MixerPreferencesStore>(platform::UserDefaults::standard(), mainQueue)),
      metadata_(dependencies.pipeline.metadata),
      pipeline_(makePipeline(std::move(dependencies.pipeline), deviceManager_, preferencesStore_, mainQueue)),
      // The commit holds the store and the pipeline, not the coordinator.
      syncDelayCommitter_(DeviceSyncDelayCommitter::create(
          [preferencesStore = preferencesStore_, pipeline = pipeline_](const DeviceSyncDelayCommitter::Delays& delays) {
              commitSyncDelays(delays, *preferencesStore, *pipeline);
          },
          mainQueue)),
      takeoverController_(SystemTakeoverController::create(deviceManager_, settingsStore_, preferencesStore_,
                                                           pipeline_->master(), hardware_)),
      driverOperations_(std::move(dependencies.driverOperations)),
      forwardRemoteLoggingConsent_(std::move(dependencies.forwardRemoteLoggingConsent)) {}

void AudioMixerCoordinator::initialise() {
    bindPublishers();
    disabledOutputDeviceUIDs.set(preferencesStore_->envelope.disabledOutputDeviceUIDs);
    preferencesStore_->routingDidChange = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->refreshCustomOutputOverrides(std::nullopt);
    };
    // The callback above tells of later changes; the routes already stored are published here.
    refreshCustomOutputOverrides(std::nullopt);
    settingsStore_->didChange = [weak = weak_from_this()](const AppSettingsSnapshot& snapshot) {
        if (const auto self = weak.lock()) self->handleSettingsChange(snapshot);
    };
    // Read when it runs, not now.
    mainQueue_.post([settings = settingsStore_, forward = forwardRemoteLoggingConsent_] {
        // An empty function is skipped. The task owns the store and the function rather than the
        // coordinator, so it can still run after the coordinator is gone.
        if (forward) forward(settings->remoteLoggingEnabled());
    });
}

void AudioMixerCoordinator::bindPublishers() {
    // Every handler reaches the coordinator only while it exists.
    const auto weakly = [weak = weak_from_this()](auto action) {
        // The handler accepts whatever its source passes and puts the coordinator in front of it,
        // so one wrapper serves callbacks with no, one or two arguments.
        return [weak, action](const auto&... arguments) {
            // self keeps the coordinator alive until the action returns, even if the action lets
            // go of its last other owner.
            if (const auto self = weak.lock()) action(*self, arguments...);
        };
    };
    using Self = AudioMixerCoordinator;
    using Rows = AudioSessionPipeline::Rows;
    using Devices = std::vector<AudioDeviceInfo>;
    // Stored in a member, so that a subscription outlasts this method.
    const auto keep = [this](platform::Subscription subscription) { cancellables_.push_back(std::move(subscription)); };

    keep(pipeline_->apps.subscribe(weakly([](Self& self, const Rows& rows) { self.apps.set(rows); })));
    // The names and the running mark of the overrides come from the rows, so a new set of rows
    // rebuilds them. The rows received are passed on instead of being read from the pipeline
    // again.
    keep(pipeline_->apps.subscribe(
        weakly([](Self& self, const Rows& rows) { self.refreshCustomOutputOverrides(rows); })));
    keep(deviceManager_->visibleDevices.subscribe(
        weakly([](Self& self, const Devices& devices) { self.outputDeviceList.set(devices); })));
    keep(deviceManager_->defaultDeviceID.subscribe(
        weakly([](Self& self, std::uint32_t device) { self.defaultOutputDeviceID.set(device); })));
    keep(deviceManager_->systemVolume.subscribe(
        weakly([](Self& self, double volume) { self.systemVolume.set(volume); })));
    keep(deviceManager_->systemVolumeAvailable.subscribe(
        weakly([](Self& self, bool available) { self.systemVolumeAvailable.set(available); })));
    // deviceVolumes depends on the hardware volumes and on the device list. This handler passes
    // the volumes that changed and the one below passes the devices; each leaves the other
    // argument empty, to be read from the device manager.
    keep(deviceManager_->deviceVolumes.subscribe(weakly([](Self& self, const std::map<std::uint32_t, double>& volumes) {
        self.refreshDeviceVolumes(volumes, std::nullopt);
    })));
    keep(deviceManager_->visibleDevices.subscribe(weakly([](Self& self, const Devices& devices) {
        self.refreshSyncDelays(devices);
        self.refreshDeviceVolumes(std::nullopt, devices);
    })));
    keep(takeoverController_->state.subscribe(weakly([](Self& self, const TakeoverState& state) {
        self.takeoverState.set(state);
        // Set after takeoverState, so that an observer of this flag already reads the state that
        // goes with it.
        self.isSystemTakeoverActive.set(state.kind == TakeoverState::Kind::active);
    })));
    keep(takeoverController_->masterOutputDeviceIDs.subscribe(
        weakly([](Self& self, const std::vector<std::uint32_t>& ids) { self.masterOutputDeviceIDs.set(ids); })));
    keep(takeoverController_->masterVolume.subscribe(
        weakly([](Self& self, double volume) { self.masterVolume.set(volume); })));
    keep(takeoverController_->masterMuted.subscribe(
        weakly([](Self& self, bool muted) { self.masterMuted.set(muted); })));
    // The subscription above gets the new state alone; this callback also gets the state that was
    // left, which the reaction takes as well.
    takeoverController_->onStateChanged = weakly(
        [](Self& self, const TakeoverState& from, const TakeoverState& to) { self.takeoverStateChanged(from, to); });
    // Every change of the devices, the default, the disabled or the master outputs comes this way,
    // so the device lists the views read follow them here.
    deviceManager_->onDeviceTopologyChanged = weakly([](Self& self) {
        // The lists are published before the reaction runs, so whatever it sets off finds them up
        // to date.
        self.refreshOutputDevices();
        self.deviceTopologyChanged();
    });
    keep(takeoverController_->activationError.subscribe(weakly(
        [](Self& self, const std::optional<std::string>& error) { self.takeoverActivationErrorChanged(error); })));
    pipeline_->onPermissionRequired = weakly([](Self& self) { self.beginPermissionRecovery(); });
    // The message the pipeline passes is read again from its status.
    pipeline_->onDegraded = weakly([](Self& self, const std::string&) { self.updateDegradedState(); });
    // A finished sync may have ended the trouble, so it runs the same update: with no message
    // left, a degraded state goes back to ready.
    pipeline_->onSyncCompleted = weakly([](Self& self) { self.updateDegradedState(); });
}

void AudioMixerCoordinator::refreshCustomOutputOverrides(const std::optional<AudioSessionPipeline::Rows>& rows) {
    auto overrides = makeCustomOutputOverrides(MixerPreferencesStore::routes(preferencesStore_->envelope.states),
                                               rows ? *rows : pipeline_->apps());
    // The routes come from a map and so arrive in key order. The stable sort keeps that order for
    // names that differ only in case, such as "Mail" and "mail", which therefore do not swap
    // places between refreshes.
    std::stable_sort(overrides.begin(), overrides.end(), [](const AppOutputOverride& a, const AppOutputOverride& b) {
        return platform::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
    customOutputOverrides.set(std::move(overrides));
}

std::vector<AppOutputOverride> AudioMixerCoordinator::makeCustomOutputOverrides(
    const std::map<std::string, std::vector<std::string>>& routes, const AudioSessionPipeline::Rows& rows) const {
    std::vector<AppOutputOverride> overrides;
    for (const auto& [key, uids] : routes) {
        // Finds the first row with this key. Several rows may share one, but the route belongs to
        // the key and gives a single entry.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&id = key](const auto& r) { return r->canonicalBundleID == id; });
        if (row != rows.end()) {
            overrides.push_back({.id = key, .name = (*row)->baseName, .deviceUIDs = uids, .isRunning = true});
        } else {
            // Without a row the application is not running, so isRunning keeps its default.
            overrides.push_back({.id = key, .name = metadata_->metadata(key, 0).baseName, .deviceUIDs = uids});
        }
    }
    return overrides;
}

void AudioMixerCoordinator::handleSettingsChange(const AppSettingsSnapshot& snapshot) {
    // Passes on the value this change carried, unlike the task in initialise(), which reads the
    // store when it runs.
    mainQueue_.post([forward = forwardRemoteLoggingConsent_, enabled = snapshot.remoteLoggingEnabled] {
        if (forward) forward(enabled);
    });
    // The switch for virtual devices changes the listed devices; any other change costs a read.
    deviceManager_->refreshDevices();
}

void AudioMixerCoordinator::setRuntimeState(MixerRuntimeState state) {
    // Set before the polling update, which takes no argument and so has to find the new state in
    // place.
    runtimeState.set(std::move(state));
    updatePermissionPolling();
}

std::optional<std::string> AudioMixerCoordinator::currentDefaultOutputUID() const {
    // Asks the audio system itself, not the published defaultOutputDeviceID, which follows only
    // when the device manager reports a change.
    const auto device = hardware_.defaultDevice(platform::selector::defaultOutput);
    if (!device) return std::nullopt;
    return hardware_.deviceUID(*device);
}

void AudioMixerCoordinator::pushOutputVolumes() {
    // Read once, so that every session gets the same set of volumes.
    const auto volumes = pipeline_->outputVolumes();
    for (const auto& [key, binding] : pipeline_->bindings()) {
        // A binding may be without a session, in which case there is nothing to update.
        if (binding->session) binding->session->setOutputVolumes(volumes);
    }
    // The residual binding is kept apart from bindings(), so the loop does not reach it; both it
    // and its session may be absent.
    if (const auto residual = pipeline_->residualBinding(); residual && residual->session) {
        residual->session->setOutputVolumes(volumes);
    }
}

}  // namespace harlune

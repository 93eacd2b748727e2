/*
 * Creates the pipeline as a shared object and hands it its collaborators. The constructor only
 * stores what it is given, so creating a pipeline starts nothing. The other methods read and
 * change no members: those returning void do nothing, and the rest answer a constant, an empty
 * value or, for the rows, their own argument.
 */
#include "audio/AudioSessionPipeline.h"

namespace harlune {

std::shared_ptr<AudioSessionPipeline> AudioSessionPipeline::create(Dependencies dependencies,
                                                                   platform::Executor& mainQueue) {
    // If allocating the shared_ptr's control block throws, the shared_ptr constructor deletes the
    // new object, so nothing leaks here.
    return std::shared_ptr<AudioSessionPipeline>(new AudioSessionPipeline(std::move(dependencies), mainQueue));
}

// Takes the dependencies by value and moves each field out separately; the retention policy is
// passed without a move. No initialiser reads a field that another has moved from, so the order in
// which the members are declared does not matter.
AudioSessionPipeline::AudioSessionPipeline(Dependencies dependencies, platform::Executor& mainQueue)
    : deviceManager_(std::move(dependencies.deviceManager)),
      preferencesStore_(std::move(dependencies.preferencesStore)),
      retentionPolicy_(dependencies.retentionPolicy),
      master_(std::move(dependencies.master)),
      tapCleanup_(std::move(dependencies.tapCleanup)),
      hardware_(std::move(dependencies.hardware)),
      metadata_(std::move(dependencies.metadata)),
      listenerAPI_(std::move(dependencies.listenerAPI)),
      application_(std::move(dependencies.application)),
      mainQueue_(mainQueue) {}

void AudioSessionPipeline::start() {}
void AudioSessionPipeline::stop() {}
void AudioSessionPipeline::refresh() {}
bool AudioSessionPipeline::setOutputDevices(const std::vector<std::string>&, std::shared_ptr<AppAudioState>) { return true; }
void AudioSessionPipeline::reconcileAfterDeviceChange() {}
void AudioSessionPipeline::reapplySyncDelays() {}
std::optional<bool> AudioSessionPipeline::probePermission() { return std::nullopt; }
bool AudioSessionPipeline::checkPermissionIfDue(platform::WallTime) { return false; }
void AudioSessionPipeline::handlePermissionMissing() {}
void AudioSessionPipeline::invalidateForServiceRestart() {}
void AudioSessionPipeline::ensureResidualSession() {}
void AudioSessionPipeline::reconcileResidualSession() {}
std::vector<std::uint32_t> AudioSessionPipeline::residualExclusions() const { return {}; }
std::vector<std::uint32_t> AudioSessionPipeline::ownProcessObjectIDs() const { return {}; }
std::vector<MixerSessionGroup> AudioSessionPipeline::discoverSessionGroups() const { return {}; }
std::optional<std::string> AudioSessionPipeline::statusMessage() const { return std::nullopt; }
AudioSessionPipeline::DeviceMap AudioSessionPipeline::syncDelays(const std::vector<std::uint32_t>&) const { return {}; }
AudioSessionPipeline::DeviceMap AudioSessionPipeline::outputVolumes() const { return {}; }
// The rows come back in the order and number they arrived; returning the by-value parameter moves
// it where the type allows.
AudioSessionPipeline::Rows AudioSessionPipeline::assignDisplaySuffixes(Rows rows) { return rows; }

}  // namespace harlune

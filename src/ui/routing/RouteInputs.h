#pragma once

#include <string>
#include <vector>

#include <QString>

#include "devices/AudioDeviceInfo.h"

namespace harlune {
class AppAudioState;
class MixerRoutingModel;
}  // namespace harlune

namespace harlune::ui {

// What every text and check of an application's route is computed from, read afresh each time:
// the row's chosen outputs and the model's device lists.
struct RouteInputs {
    // The row's preferred output UIDs; empty means it follows the shared outputs.
    std::vector<std::string> selectedUIDs;
    std::vector<AudioDeviceInfo> allOutputDevices;
    std::vector<AudioDeviceInfo> sharedOutputDevices;
    std::vector<std::string> disabledUIDs;

    static RouteInputs of(const AppAudioState& app, const MixerRoutingModel& mixer);

    bool isCustom() const { return !selectedUIDs.empty(); }
    // "Custom · 2 outputs", "Shared · 0 outputs".
    QString label() const;
    // "Uses shared outputs.", "1 selected output is disabled.", ...
    QString summary() const;
};

// A custom route with a disabled or disconnected output, or a shared route without shared outputs.
bool routeHasProblem(const RouteInputs& route);

// The route is drawn in the warning colour: every custom route, and a shared one without shared
// outputs.
bool routeIsDrawnAsWarning(const RouteInputs& route);

}  // namespace harlune::ui

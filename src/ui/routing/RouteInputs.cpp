/*
 * Gathers an application's chosen outputs and the mixer's device lists into one value, from which
 * the route's label, summary and warning checks are derived.
 */
#include "ui/routing/RouteInputs.h"

#include "devices/OutputRouting.h"
#include "mixer/MixerRoutingModel.h"
#include "pipeline/AppAudioState.h"

namespace harlune::ui {

RouteInputs RouteInputs::of(const AppAudioState& app, const MixerRoutingModel& mixer) {
    // Filled by position: the full and the shared device lists have the same type, so swapping
    // them would still compile.
    return {app.preferredOutputDeviceUIDs(), mixer.allOutputDevices(), mixer.sharedOutputDevices(),
            mixer.disabledOutputDeviceUIDs()};
}

QString RouteInputs::label() const {
    return QString::fromStdString(outputRouteLabel(selectedUIDs, sharedOutputDevices));
}

QString RouteInputs::summary() const {
    return QString::fromStdString(outputRouteSummary(selectedUIDs, allOutputDevices, sharedOutputDevices, disabledUIDs));
}

bool routeHasProblem(const RouteInputs& route) {
    if (!route.isCustom()) return route.sharedOutputDevices.empty();
    return disabledOutputCount(route.selectedUIDs, route.disabledUIDs) >= 1 ||
           disconnectedOutputCount(route.selectedUIDs, route.allOutputDevices) >= 1;
}

// Broader than routeHasProblem(): a custom route whose outputs are all connected and enabled is
// true here and false there.
bool routeIsDrawnAsWarning(const RouteInputs& route) {
    return route.isCustom() || route.sharedOutputDevices.empty();
}

}  // namespace harlune::ui

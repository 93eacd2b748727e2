/*
 * Shows one application's output route as a button and keeps it in step with the mixer model. A
 * click changes the model or opens the editor popover and never redraws the row itself. The redraw
 * comes from the published values the constructor subscribes to, and reads a new RouteInputs, so
 * no copy of the route is kept here.
 */
#include "ui/routing/AppOutputRouteControl.h"

#include <QHBoxLayout>

#include "mixer/MixerRoutingModel.h"
#include "pipeline/AppAudioState.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/routing/AppOutputRouteEditor.h"
#include "ui/routing/RouteInputs.h"
#include "ui/routing/RoutingPopover.h"

namespace harlune::ui {

AppOutputRouteControl::AppOutputRouteControl(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), mixer_(mixer),
      routeButton_(new LabelRowButton({HRFont::caption(), LabelRowButton::Fill::controlFill, {8, 6, 8, 6}})),
      useShared_(new TextButton(QStringLiteral("Use shared"), HRFont::caption())) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(routeButton_);
    row->addStretch(1);
    row->addWidget(useShared_);
    connect(routeButton_, &QAbstractButton::clicked, this, &AppOutputRouteControl::edit);
    // An empty list of outputs means that the application follows the shared ones.
    connect(useShared_, &QAbstractButton::clicked, this, [this] { mixer_.setOutputs({}, app_); });

    // The published value is ignored: refresh() reads the whole route again, whichever signal
    // fired.
    const auto redraw = [this](const auto&) { refresh(); };
    PublishedSignal::connect(app_->preferredOutputDeviceUIDs, this, redraw);
    PublishedSignal::connect(app_->displaySuffix, this, redraw);
    PublishedSignal::connect(mixer_.allOutputDevices, this, redraw);
    PublishedSignal::connect(mixer_.sharedOutputDevices, this, redraw);
    PublishedSignal::connect(mixer_.disabledOutputDeviceUIDs, this, redraw);
}

void AppOutputRouteControl::refresh() {
    using Part = LabelRowButton::Part;
    const RouteInputs route = RouteInputs::of(*app_, mixer_);
    std::vector<Part> parts{Part::icon(route.isCustom() ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("link"), 11),
                            Part::label(route.label())};
    if (routeHasProblem(route)) parts.push_back(Part::icon(QStringLiteral("exclamationmark.triangle.fill"), 11));
    parts.push_back(Part::icon(QStringLiteral("chevron.down"), 8));
    routeButton_->setParts(std::move(parts));
    // The warning sign above and this colour are decided by separate tests, so a change to one
    // does not carry over to the other.
    routeButton_->setForeground(routeIsDrawnAsWarning(route) ? warning(HRAppearanceKey::of(this))
                                                             : PlatformColors::secondaryLabel());
    const QString summary = route.summary();
    routeButton_->setAccessibleName(QStringLiteral("Outputs for ") + QString::fromStdString(app_->baseName + app_->displaySuffix()));
    routeButton_->setAccessibleValue(route.label() + QStringLiteral(", ") + summary);
    routeButton_->setToolTip(summary);
    useShared_->setVisible(route.isCustom());
}

bool AppOutputRouteControl::isEditing() const {
    // The QPointer turns null by itself when the popover is destroyed, so both a destroyed and a
    // merely hidden popover count as closed.
    return popover_ && popover_->isVisible();
}

AppOutputRouteEditor* AppOutputRouteControl::editor() const {
    // The cast holds because edit() alone sets popover_, and gives it an AppOutputRouteEditor as
    // content.
    return isEditing() ? static_cast<AppOutputRouteEditor*>(popover_->content()) : nullptr;
}

// Builds a new popover and editor on each click; popover_ follows the latest one without owning
// it.
void AppOutputRouteControl::edit() {
    popover_ = new RoutingPopover(new AppOutputRouteEditor(app_, mixer_), routeButton_);
    popover_->open();
}

}  // namespace harlune::ui

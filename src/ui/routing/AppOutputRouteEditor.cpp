/*
 * Lets the user switch an application between the shared outputs and outputs of its own, and
 * choose the devices of a custom route. A pick or a toggle goes to the mixer model, and refresh()
 * then redraws from a new RouteInputs; it also runs when a subscribed value changes. Either the
 * custom list or the shared list is visible. The custom one holds a check box for each listed
 * device and a row for each selected output that is gone. Rows are synced by key, a device id or a
 * UID, before their state is set.
 */
#include "ui/routing/AppOutputRouteEditor.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "devices/OutputDeviceManager.h"
#include "devices/OutputRouting.h"
#include "mixer/MixerRoutingModel.h"
#include "pipeline/AppAudioState.h"
#include "ui/controls/BorderedButton.h"
#include "ui/controls/HRSegment.h"
#include "ui/design/DeviceKindSymbol.h"
#include "ui/design/Divider.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolLabel.h"
#include "ui/design/TextStyle.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/DisconnectedOutputRow.h"
#include "ui/routing/RouteInputs.h"
#include "ui/routing/RoutingScrollArea.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

namespace {

// The values of the picker's two segments, as selectionChanged hands them to pick().
constexpr int sharedValue = 0;
constexpr int customValue = 1;

// A stack of rows inside `parent`'s layout at `index`.
QVBoxLayout* nestedColumn(QBoxLayout* parent, int index, int spacing) {
    // Created without a parent, since insertLayout() makes it a child of `parent`.
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    parent->insertLayout(index, column);
    return column;
}

// Unlike nestedColumn(), this installs the layout on `owner` itself, so that it can be fetched
// again through layout().
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

// The row lists take columns inside customList_ and on sharedList_, so these two widgets must be
// declared before them in the class: members are initialised in the order of their declaration.
AppOutputRouteEditor::AppOutputRouteEditor(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), mixer_(mixer),
      title_(styledLabel({}, TextStyle::headline(), PlatformColors::primaryLabel(), true)),
      picker_(new HRSegment({{sharedValue, QStringLiteral("Shared"), QStringLiteral("link")},
                             {customValue, QStringLiteral("Custom outputs"), QStringLiteral("arrow.triangle.branch")}})),
      summary_(styledLabel({}, TextStyle::callout(), PlatformColors::secondaryLabel(), true)),
      customList_(new RoutingScrollArea(12, 2)), boxes_(nestedColumn(customList_->rows(), 0, 12), 0),
      disconnected_(nestedColumn(customList_->rows(), 1, 12), 0), sharedList_(new QWidget()),
      sharedLabels_(column(sharedList_, 8), 0),
      noShared_(styledLabel(QStringLiteral("No shared outputs selected"), TextStyle::callout(), PlatformColors::secondaryLabel(),
                            true)),
      footer_(new QWidget()), playingOn_(styledLabel({}, TextStyle::caption(), PlatformColors::secondaryLabel(), true)) {
    setFixedWidth(350);
    customList_->rows()->setSpacing(12);
    picker_->setAccessibleName(QStringLiteral("Output routing"));
    connect(picker_, &HRSegment::selectionChanged, this, &AppOutputRouteEditor::pick);
    // column() gave sharedList_ a QVBoxLayout, so the cast holds; the note sits in the same column
    // as the device labels.
    static_cast<QVBoxLayout*>(sharedList_->layout())->addWidget(noShared_);

    auto* footer = column(footer_, 12);
    footer->addWidget(new Divider());
    footer->addWidget(playingOn_);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(18, 18, 18, 18);
    main->setSpacing(12);
    main->addWidget(title_);
    main->addWidget(picker_, 0, Qt::AlignLeft);
    main->addWidget(summary_);
    main->addWidget(customList_);
    main->addWidget(sharedList_);
    main->addWidget(footer_);

    // Besides the route's own values, outputDeviceList matters for which check boxes are listed,
    // and activeOutputDeviceIDs for what the footer names.
    const auto redraw = [this](const auto&) { refresh(); };
    PublishedSignal::connect(app_->preferredOutputDeviceUIDs, this, redraw);
    PublishedSignal::connect(app_->activeOutputDeviceIDs, this, redraw);
    PublishedSignal::connect(app_->displaySuffix, this, redraw);
    PublishedSignal::connect(mixer_.outputDeviceList, this, redraw);
    PublishedSignal::connect(mixer_.allOutputDevices, this, redraw);
    PublishedSignal::connect(mixer_.sharedOutputDevices, this, redraw);
    PublishedSignal::connect(mixer_.disabledOutputDeviceUIDs, this, redraw);
}

// Goes through all output devices, keeping their order, and takes those that are visible or
// selected. A selected device missing from `visible` thus keeps its check box. With devices A, B
// and C, only A visible and C selected, the result is A, C.
std::vector<AudioDeviceInfo> AppOutputRouteEditor::listedDevices(const RouteInputs& route,
                                                                 const std::vector<AudioDeviceInfo>& visible) {
    std::vector<AudioDeviceInfo> listed;
    for (const AudioDeviceInfo& device : route.allOutputDevices) {
        const bool isVisible = std::any_of(visible.begin(), visible.end(), [&](const auto& v) { return v.id == device.id; });
        if (isVisible || isSelected(route.selectedUIDs, device.uid)) listed.push_back(device);
    }
    return listed;
}

// Compares with uidsMatch() rather than ==; an empty selection matches nothing.
bool AppOutputRouteEditor::isSelected(const std::vector<std::string>& selectedUIDs, std::string_view uid) {
    return std::any_of(selectedUIDs.begin(), selectedUIDs.end(), [uid](const std::string& selected) { return uidsMatch(selected, uid); });
}

// Looks each UID up among all output devices, not only the visible ones, so a device that is
// merely left out of the visible list is not shown as disconnected.
std::vector<std::string> AppOutputRouteEditor::disconnectedUIDs(const RouteInputs& route) {
    std::vector<std::string> uids;
    for (const std::string& uid : route.selectedUIDs) {
        if (!deviceIDForUID(uid, route.allOutputDevices)) uids.push_back(uid);
    }
    return uids;
}

// Names follow the order of the ids, and an id without a device is passed over: for ids 7 and 9
// with only 9 in `devices`, the result is the one name.
QString AppOutputRouteEditor::playingOnNames(const std::vector<std::uint32_t>& activeOutputIDs,
                                             const std::vector<AudioDeviceInfo>& devices) {
    QStringList names;
    for (std::uint32_t id : activeOutputIDs) {
        auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
        if (device != devices.end()) names << shortDeviceName(*device);
    }
    return names.join(QStringLiteral(", "));
}

// Three rows give 118 and six give 232; seven would need 270 and are held to 240.
int AppOutputRouteEditor::listHeight(std::size_t rowCount) {
    return static_cast<int>(std::min<std::size_t>(38 * rowCount + 4, 240));
}

void AppOutputRouteEditor::refresh() {
    const RouteInputs route = RouteInputs::of(*app_, mixer_);
    const bool problem = routeHasProblem(route);
    title_->setText(QStringLiteral("Outputs for ") + QString::fromStdString(app_->baseName + app_->displaySuffix()));
    picker_->setSelection(route.isCustom() ? customValue : sharedValue);
    summary_->setText(route.summary());
    setLabelColor(summary_, problem ? warning(HRAppearanceKey::of(this)) : PlatformColors::secondaryLabel());
    customList_->setVisible(route.isCustom());
    sharedList_->setVisible(!route.isCustom());
    if (route.isCustom()) refreshCustom(route);
    else refreshShared(route);
    // The footer appears only for a custom route with a problem, but its text is set either way,
    // so it is current whenever it is shown.
    footer_->setVisible(route.isCustom() && problem);
    const auto& active = app_->activeOutputDeviceIDs();
    playingOn_->setText(active.empty() ? QStringLiteral("No active output")
                                       : QStringLiteral("Playing on: ") + playingOnNames(active, route.allOutputDevices));
}

void AppOutputRouteEditor::refreshCustom(const RouteInputs& route) {
    const auto listed = listedDevices(route, mixer_.outputDeviceList());
    const auto gone = disconnectedUIDs(route);
    // Disconnected outputs count too: with one output present and one gone the size is 2, and
    // either can still be removed.
    const bool isLastOutput = route.selectedUIDs.size() == 1;

    std::vector<std::uint32_t> ids;
    for (const AudioDeviceInfo& device : listed) ids.push_back(device.id);
    boxes_.sync(ids, [this](std::uint32_t) {
        auto* box = new DeviceCheckBox();
        // The uid is read at the click, not captured, because the box gets its device only from
        // setState() below.
        connect(box, &QAbstractButton::clicked, this, [this, box] { toggle(box->device().uid); });
        return box;
    });
    for (const AudioDeviceInfo& device : listed) {
        const bool selected = isSelected(route.selectedUIDs, device.uid);
        const bool enabled = mixer_.isOutputEnabled(device);
        // The last output of a custom route cannot be removed; a disabled output cannot be added.
        const bool clickable = selected ? !isLastOutput : enabled;
        // Relies on sync() having just been given the same ids, as the result of find() is not
        // checked. A selected device that is disabled stays clickable while the route has another
        // output, so it can still be taken off.
        boxes_.find(device.id)->setState(device, enabled, selected, clickable);
    }

    disconnected_.sync(gone, [this](const std::string& uid) {
        auto* row = new DisconnectedOutputRow();
        connect(row->removeButton(), &QAbstractButton::clicked, this, [this, uid] { toggle(uid); });
        return row;
    });
    for (const std::string& uid : gone) disconnected_.find(uid)->setRemovable(!isLastOutput);
    // Both kinds of row share the one scroll area, so the height counts them together.
    customList_->setFixedHeight(listHeight(listed.size() + gone.size()));
}

void AppOutputRouteEditor::refreshShared(const RouteInputs& route) {
    std::vector<std::uint32_t> ids;
    for (const AudioDeviceInfo& device : route.sharedOutputDevices) ids.push_back(device.id);
    sharedLabels_.sync(ids, [](std::uint32_t) {
        return new SymbolLabel({}, {}, TextStyle::callout(), PlatformColors::primaryLabel(), true);
    });
    // Symbol and text are set on every refresh, not when the label is made, so a renamed device
    // with the same id shows its new name.
    for (const AudioDeviceInfo& device : route.sharedOutputDevices) {
        SymbolLabel* label = sharedLabels_.find(device.id);
        label->setSymbol(deviceKindSymbol(OutputDeviceManager::deviceKind(device.name, device.transportType)));
        label->setText(shortDeviceName(device));
    }
    noShared_->setVisible(route.sharedOutputDevices.empty());
    setLabelColor(noShared_, warning(HRAppearanceKey::of(this)));
}

void AppOutputRouteEditor::pick(int value) {
    const bool wantsCustom = value == customValue;
    // An empty preferred list is the shared route. Picking the segment that already applies
    // compares equal and leaves the model alone, so a custom route is not started afresh.
    if (wantsCustom != !app_->preferredOutputDeviceUIDs().empty()) {
        if (wantsCustom) mixer_.customiseOutputs(app_);
        else mixer_.setOutputs({}, app_);
    }
    refresh();  // the model's answer: "Custom outputs" may have found nothing to start from
}

// Takes its own copy of the uid, since the string comes from a row that the redraw may change or
// remove.
void AppOutputRouteEditor::toggle(std::string uid) {
    mixer_.toggleOutput(uid, app_);
    // Redraws even if the model kept the route as it was and published nothing, so the rows show
    // its answer.
    refresh();
}

}  // namespace harlune::ui

/*
 * Fills the shared-outputs popover from the mixer model and passes clicks back to it. The
 * constructor lays out the fixed parts and subscribes to three published values, and refresh()
 * then rereads the model and brings the rows into line with it. No tick is stored here: clicked()
 * changes the model and redraws from its answer.
 */
#include "ui/routing/SharedOutputEditor.h"

#include <algorithm>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mixer/MixerRoutingModel.h"
#include "ui/controls/TextButton.h"
#include "ui/design/Divider.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/TextStyle.h"
#include "ui/routing/DeviceCheckBox.h"
#include "ui/routing/RoutingScrollArea.h"

namespace harlune::ui {

// boxes_ is built from list_->rows(), so list_ must stay declared before boxes_ in the class.
SharedOutputEditor::SharedOutputEditor(MixerRoutingModel& mixer, std::function<void()> onManageDevices, QWidget* parent)
    : QWidget(parent), mixer_(mixer), list_(new RoutingScrollArea(12, 2, this)), boxes_(list_->rows(), 0) {
    setFixedWidth(350);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(styledLabel(QStringLiteral("Shared outputs"), TextStyle::headline(), PlatformColors::primaryLabel(), true));
    column->addWidget(styledLabel(QStringLiteral("Choose outputs for shared apps."), TextStyle::callout(),
                                  PlatformColors::secondaryLabel(), true));
    column->addWidget(list_);
    column->addWidget(new Divider());
    column->addWidget(styledLabel(QStringLiteral("Enable or disable outputs in Devices."), TextStyle::caption(),
                                  PlatformColors::secondaryLabel(), true));
    auto* manage = new TextButton(QStringLiteral("Manage devices\u2026"), TextStyle::body());
    connect(manage, &QAbstractButton::clicked, this, [onManageDevices = std::move(onManageDevices)] { onManageDevices(); });
    column->addWidget(manage, 0, Qt::AlignLeft);

    // The published value is ignored and refresh() reads the model again, so one handler serves
    // three signals of different types.
    const auto redraw = [this](const auto&) { refresh(); };
    PublishedSignal::connect(mixer_.outputDeviceList, this, redraw);
    PublishedSignal::connect(mixer_.sharedOutputDevices, this, redraw);
    PublishedSignal::connect(mixer_.disabledOutputDeviceUIDs, this, redraw);
}

// No devices give 4, three give 118 and six give 232; seven would need 270 and are held at 240,
// where the list scrolls.
int SharedOutputEditor::listHeight(std::size_t deviceCount) {
    return static_cast<int>(std::min<std::size_t>(38 * deviceCount + 4, 240));
}

void SharedOutputEditor::refresh() {
    const auto& devices = mixer_.outputDeviceList();
    const auto& shared = mixer_.sharedOutputDevices();
    std::vector<std::uint32_t> ids;
    for (const AudioDeviceInfo& device : devices) ids.push_back(device.id);
    // Each click handler keeps the device id, not a reference into the device list, which may have
    // changed by the time of the click. The sync must precede the loop below, which uses find()
    // without a null check.
    boxes_.sync(ids, [this](std::uint32_t id) {
        auto* box = new DeviceCheckBox();
        connect(box, &QAbstractButton::clicked, this, [this, id] { clicked(id); });
        return box;
    });
    for (const AudioDeviceInfo& device : devices) {
        const bool isShared = std::any_of(shared.begin(), shared.end(), [&](const auto& d) { return d.id == device.id; });
        const bool enabled = mixer_.isOutputEnabled(device);
        // If A is the one shared output, A is locked while an enabled B can be clicked; once both
        // are shared, neither is locked.
        const bool clickable = enabled && !(isShared && shared.size() == 1);
        boxes_.find(device.id)->setState(device, enabled, isShared, clickable);
    }
    list_->setFixedHeight(listHeight(devices.size()));
}

void SharedOutputEditor::clicked(std::uint32_t deviceID) {
    // The takeover may have started or ended since the box was drawn: ask now.
    if (mixer_.isSystemTakeoverActive()) mixer_.toggleMasterOutput(deviceID);
    else mixer_.selectSystemOutput(deviceID);
    refresh();  // the model's answer, whether or not it published one
}

}  // namespace harlune::ui

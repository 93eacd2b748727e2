#include "ui/mixer/OutputDevicesView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mixer/MixerRoutingModel.h"
#include "ui/design/CurrentPageStack.h"
#include "ui/design/HRFont.h"
#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolView.h"

namespace harlune::ui {

namespace {

constexpr int emptyPadding = 28;
// The pages, in the order they are added.
constexpr int emptyPage = 0;
constexpr int listPage = 1;
constexpr int emptyHintWidth = 260;

QBoxLayout* rowsLayout(QScrollArea* list) {
    return static_cast<QBoxLayout*>(list->widget()->layout());
}

}  // namespace

OutputDevicesView::OutputDevicesView(MixerRoutingModel& mixer, QWidget* parent)
    : QWidget(parent), mixer_(mixer), pages_(new CurrentPageStack()), emptyState_(buildEmptyState()),
      list_(buildList()), keyedRows_(rowsLayout(list_), 0) {
    // The list gives way to the cards above it down to one whole row, and scrolls; the hint is
    // always seen whole.
    pages_->addWidget(new OverflowScrollArea(emptyState_, OverflowScrollArea::Keeps::whole));
    pages_->addWidget(list_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(pages_);

    PublishedSignal::connect(mixer_.outputDeviceList, this, [this](const auto&) { refreshList(); });
    const auto rows = [this](const auto&) { refreshRows(); };
    PublishedSignal::connect(mixer_.sharedOutputDevices, this, rows);
    PublishedSignal::connect(mixer_.disabledOutputDeviceUIDs, this, rows);
    PublishedSignal::connect(mixer_.deviceVolumes, this, rows);
    PublishedSignal::connect(mixer_.syncDelays, this, rows);
}

QWidget* OutputDevicesView::buildEmptyState() {
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(emptyPadding, 0, emptyPadding, 0);
    column->setSpacing(10);
    // The padding above and below gives way when the tab is short of room, before it scrolls.
    column->addSpacerItem(new QSpacerItem(0, emptyPadding, QSizePolicy::Minimum, QSizePolicy::Preferred));
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("hifispeaker.2.fill"), 32, PlatformColors::tertiaryLabel()), 0,
                      Qt::AlignHCenter);
    auto* title = styledLabel(QStringLiteral("No output devices"), HRFont::title(), PlatformColors::secondaryLabel(), false);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = styledLabel(QStringLiteral("Enable \u201CShow Virtual Audio Devices\u201D in Settings."), HRFont::caption(),
                             PlatformColors::secondaryLabel(), true);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    hint->setMaximumWidth(emptyHintWidth);
    // Centred between stretches rather than by alignment, so the layout wraps it at its width.
    auto* centred = new QHBoxLayout();
    centred->addStretch(1);
    centred->addWidget(hint, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch(1);
    column->addSpacerItem(new QSpacerItem(0, emptyPadding, QSizePolicy::Minimum, QSizePolicy::Preferred));
    return page;
}

QScrollArea* OutputDevicesView::buildList() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);
    column->addStretch(1);
    auto* list = new OverflowScrollArea(content, OverflowScrollArea::Keeps::tallestPiece);
    list->setFocusPolicy(Qt::ClickFocus);          // keys scroll it after a click; Tab goes to the rows' controls
    return list;
}

bool OutputDevicesView::showsEmptyState() const {
    return pages_->currentIndex() == emptyPage;
}

OutputDeviceRow::State OutputDevicesView::rowState(const AudioDeviceInfo& device) const {
    OutputDeviceRow::State state{.device = device};
    const auto& shared = mixer_.sharedOutputDevices();
    state.isShared = std::any_of(shared.begin(), shared.end(), [&](const AudioDeviceInfo& d) { return d.id == device.id; });
    if (auto volume = mixer_.deviceVolumes().find(device.id); volume != mixer_.deviceVolumes().end()) {
        state.volume = volume->second;
    }
    state.enabled = mixer_.isOutputEnabled(device);
    if (auto delay = mixer_.syncDelays().find(device.id); delay != mixer_.syncDelays().end()) state.syncDelay = delay->second;
    return state;
}

OutputDeviceRow* OutputDevicesView::makeRow(std::uint32_t deviceID) {
    return new OutputDeviceRow(
        [this, deviceID](double volume) { mixer_.setDeviceVolume(deviceID, volume); },
        [this, deviceID](double milliseconds) { mixer_.setSyncDelay(deviceID, milliseconds); },
        [this, deviceID](bool enabled) {
            // The device as the row shows it now: its name may have changed since the row was made.
            if (OutputDeviceRow* shown = row(deviceID)) mixer_.setOutputEnabled(enabled, shown->state().device);
        });
}

void OutputDevicesView::refreshList() {
    const auto& devices = mixer_.outputDeviceList();
    std::vector<std::uint32_t> ids;
    ids.reserve(devices.size());
    for (const AudioDeviceInfo& device : devices) ids.push_back(device.id);
    rows_ = keyedRows_.sync(ids, [this](const std::uint32_t& id) { return makeRow(id); });
    pages_->setCurrentIndex(devices.empty() ? emptyPage : listPage);
    refreshRows();
}

void OutputDevicesView::refreshRows() {
    // The list is the model's: a device listed twice has its first place only, as the rows do.
    for (const AudioDeviceInfo& device : mixer_.outputDeviceList()) {
        OutputDeviceRow* shown = row(device.id);
        const OutputDeviceRow::State state = rowState(device);
        if (shown && shown->state() != state) shown->setState(state);
    }
}

}  // namespace harlune::ui

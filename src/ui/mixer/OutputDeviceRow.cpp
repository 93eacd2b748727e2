/*
 * Shows one output device as a painted card with its name, status pill, on/off switch, volume and
 * sync delay. Data comes in through setState, which keeps a copy in state_ and rewrites the
 * controls from it. User changes go out through the three callbacks given to the constructor, and
 * the handlers leave state_ as it is, so the owner answers a change by calling setState again.
 * paintEvent draws the background and the edge according to whether the row is active.
 */
#include "ui/mixer/OutputDeviceRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "audio/SyncDelayMilliseconds.h"
#include "devices/OutputDeviceManager.h"
#include "ui/controls/HRAccentSwitch.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/controls/SyncDelaySlider.h"
#include "ui/design/DeviceKindTile.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/StyledLabel.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

namespace {

constexpr double cornerRadius = 14;
constexpr int syncLabelWidth = 64;
constexpr int syncReadoutWidth = 52;
// Leaves 16 below the 24-high band that holds the bar.
constexpr int syncSliderHeight = 40;
constexpr int syncBarBandHeight = 24;  // the slider's own height; its bar is centred in it

}  // namespace

// Disabled is tested first and hides sharing: pill(false, true) says "Disabled". Only the last
// case has a tooltip. The others return an empty one, which clears the old tip when setState
// applies it.
OutputDeviceRow::Pill OutputDeviceRow::pill(bool enabled, bool isShared) {
    using Style = HRPill::Style;
    if (!enabled) return {QStringLiteral("Disabled"), Style::neutral, QStringLiteral("speaker.slash"), {}};
    if (isShared) return {QStringLiteral("Shared"), Style::info, QStringLiteral("link"), {}};
    return {QStringLiteral("Not shared"), Style::neutral, std::nullopt, QStringLiteral("Available for custom outputs.")};
}

// The value is brought to whole milliseconds first, and the integer type keeps decimals out of the
// text: 12 gives "12 ms".
QString OutputDeviceRow::syncDelayText(double milliseconds) {
    const auto shown = static_cast<long long>(wholeSyncDelayMilliseconds(milliseconds));
    return QString::number(shown) + QStringLiteral(" ms");
}

OutputDeviceRow::OutputDeviceRow(std::function<void(double)> onVolumeChange, std::function<void(double)> onSyncDelayChange,
                                 std::function<void(bool)> onEnabledChange, QWidget* parent)
    : QWidget(parent), onVolumeChange_(std::move(onVolumeChange)), onSyncDelayChange_(std::move(onSyncDelayChange)),
      onEnabledChange_(std::move(onEnabledChange)), tile_(new DeviceKindTile()),
      name_(styledLabel({}, HRFont::rowTitle(), PlatformColors::primaryLabel(), true)),
      pill_(new HRPill({}, HRPill::Style::neutral)), switch_(new HRAccentSwitch(QStringLiteral("Enabled"))),
      volumeRow_(new QWidget()), volumeSlider_(new HRSlider(QString())), percentLabel_(new HRPercentLabel()),
      syncRow_(new QWidget()), syncSlider_(new SyncDelaySlider(0, QString())),
      syncReadout_(styledLabel({}, HRFont::value(), PlatformColors::secondaryLabel(), false)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addLayout(headerRow());
    buildVolumeRow();
    buildSyncRow();
    column->addWidget(volumeRow_);
    column->addWidget(syncRow_);

    switch_->setToolTip(QStringLiteral("Enable or disable this output."));
    // The wanted value comes from state_ and not from the switch, so a click asks for the opposite
    // of what was last set: with enabled true it sends false.
    connect(switch_, &QAbstractButton::clicked, this, [this] {
        // Each of the three callbacks may be empty, and its control then reports to no one.
        if (onEnabledChange_) onEnabledChange_(!state_.enabled);
    });
    connect(volumeSlider_, &HRSlider::valueChanged, this, [this](double volume) {
        if (onVolumeChange_) onVolumeChange_(volume);
    });
    connect(syncSlider_, &SyncDelaySlider::millisecondsChanged, this, [this](double milliseconds) {
        if (onSyncDelayChange_) onSyncDelayChange_(milliseconds);
    });
    // Fills the labels, the pill and the sliders from the default state, so the row is complete
    // before its owner sends the first real one.
    setState(state_);
}

QLayout* OutputDeviceRow::headerRow() {
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    names->addWidget(name_);
    names->addWidget(pill_, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    // The names take the spare width, which holds the switch at the right edge whatever the name's
    // length.
    row->addLayout(names, 1);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    return row;
}

void OutputDeviceRow::buildVolumeRow() {
    auto* row = new QHBoxLayout(volumeRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(volumeSlider_, 1);
    row->addWidget(percentLabel_);
}

void OutputDeviceRow::buildSyncRow() {
    auto* caption = styledLabel(QStringLiteral("Sync delay"), HRFont::micro(), PlatformColors::secondaryLabel(), false);
    caption->setFixedWidth(syncLabelWidth);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    syncSlider_->setFixedHeight(syncSliderHeight);
    syncSlider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A fixed width keeps the slider's right end still while the text changes between, say, "5 ms"
    // and "120 ms".
    syncReadout_->setFixedWidth(syncReadoutWidth);
    syncReadout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The caption and the read-out line up with the slider's bar, not with its tick captions below.
    caption->setFixedHeight(syncBarBandHeight);
    syncReadout_->setFixedHeight(syncBarBandHeight);
    auto* row = new QHBoxLayout(syncRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The caption, the slider and the read-out all start at the row's top. The two texts are 24
    // high and centred, so their middle lies at 12, the middle of the bar's band.
    row->addWidget(caption, 0, Qt::AlignTop);
    row->addWidget(syncSlider_, 1);
    row->addWidget(syncReadout_, 0, Qt::AlignTop);
    syncRow_->setToolTip(QStringLiteral("Align this output with other devices. Arrow keys adjust by 1 ms."));
}

// Sets everything from `state` without comparing it with the former one, names and tooltips
// included, so the same row can be handed another device.
void OutputDeviceRow::setState(const State& state) {
    state_ = state;
    const QString name = shortDeviceName(state.device);
    setAccessibleName(name);
    // The kind is worked out from the full device name and the transport type, not from the
    // shortened name on display.
    tile_->setState(OutputDeviceManager::deviceKind(state.device.name, state.device.transportType), isActive());
    name_->setText(name);
    const Pill status = pill(state.enabled, state.isShared);
    pill_->setContent(status.text, status.style, status.symbol);
    pill_->setToolTip(status.tooltip);

    switch_->setOn(state.enabled);
    switch_->setAccessibleName(QStringLiteral("Enable ") + name);

    // A device the model holds no volume for yet keeps the row's shape: the slider rests at 0,
    // disabled, and the read-out says "—" in the same width until the volume arrives.
    volumeRow_->setToolTip(QStringLiteral("Adjust volume for ") + name + QLatin1Char('.'));
    volumeSlider_->setValue(state.volume.value_or(0));
    volumeSlider_->setLabel(name + QStringLiteral(" volume"));
    // Moving the slider needs both a known volume and an enabled output. A disabled output at 0.5
    // keeps its slider at 0.5, locked, and the read-out still gets the level.
    volumeSlider_->setEnabled(state.volume.has_value() && state.enabled);
    percentLabel_->setLevel(state.volume.value_or(0), state.volume.has_value());

    syncSlider_->setMilliseconds(state.syncDelay);
    syncSlider_->setLabel(name + QStringLiteral(" sync delay"));
    // The delay is a plain value, not an optional one like the volume, so the enabled flag alone
    // decides.
    syncSlider_->setEnabled(state.enabled);
    syncReadout_->setText(syncDelayText(state.syncDelay));
    // The background and the edge are painted by the row itself, so it needs a repaint of its own
    // besides those of its controls.
    update();
}

void OutputDeviceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const bool active = isActive();
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, PlatformColors::withOpacity(Qt::white, active ? 0.06 : 0.035));

    // Stroked inside the edge.
    const double lineWidth = active ? 1 : 0.5;
    // Half the line width keeps the whole stroke inside, and the radius shrinks with it: an active
    // row has a line of 1, an inset of 0.5 and a radius of 13.5, an inactive one 0.5, 0.25 and
    // 13.75.
    const double inset = lineWidth / 2;
    const QRectF line = bounds.adjusted(inset, inset, -inset, -inset);
    painter.save();
    if (active) {
        painter.setOpacity(0.45);
        // The gradient is laid over the line's own rectangle and looked up by the current theme at
        // each paint.
        painter.setPen(QPen(QBrush(accentGradient(HRAppearanceKey::of(this), line)), lineWidth));
    } else {
        painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.06), lineWidth));
    }
    painter.drawRoundedRect(line, cornerRadius - inset, cornerRadius - inset);
    painter.restore();
}

}  // namespace harlune::ui

/*
 * Shows one application's mixer card: a header with icon, name, status pill and buttons, above a
 * volume slider and an output route control. The mute button and the slider write straight to the
 * shared AppAudioState, while the pin button calls the owner's callback. The widgets are then
 * refreshed from the state's published signals, not by the click handlers. A separate clock
 * subscription moves the meter from the realtime peak. The appearance decides between a painted
 * frame and a bottom divider, which applyTheme switches.
 */
#include "ui/mixer/AppChannelView.h"

#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "pipeline/AppAudioState.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/design/Divider.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/mixer/AppIconTile.h"
#include "ui/routing/AppOutputRouteControl.h"

namespace harlune::ui {

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 10;
// Used twice, and both must agree: applyTheme adds it to the vertical margins (10 + 3 = 13) and
// paintEvent insets the frame by it, so the content stays paddingY away from the frame.
constexpr int framedOuterPadding = 3;
constexpr double frameRadius = 14;
constexpr double frameLineWidth = 1;
constexpr double frameStrokeOpacity = 0.5;
constexpr int dividerInset = 40;
constexpr int headerSpacing = 8;
// Added to headerSpacing in the row's spacer, which makes the gap 8 + 6 = 14.
constexpr int nameToButtons = 6;  // the least room between the name and the buttons

}  // namespace

// The order of the tests is the priority: a muted application that is still outputting reads
// "Muted", and pinning matters only for one that is neither muted nor outputting.
AppChannelView::StatusPill AppChannelView::statusPill(bool isMuted, bool isCurrentlyOutputting, bool isPinned) {
    using Style = HRPill::Style;
    if (isMuted) return {QStringLiteral("Muted"), Style::muted, QStringLiteral("speaker.slash.fill")};
    if (isCurrentlyOutputting) return {QStringLiteral("Playing"), Style::live, QStringLiteral("waveform")};
    if (isPinned) return {QStringLiteral("Idle"), Style::idle, std::nullopt};
    return {QStringLiteral("Recent"), Style::recent, std::nullopt};
}

double AppChannelView::nameOpacity(bool isCurrentlyOutputting, bool isMuted) {
    return isCurrentlyOutputting || isMuted ? 1.0 : 0.6;
}

// Rises at once and falls gradually: a peak of 0.8 over a level of 0.5 gives 0.8, while a peak at
// or below the level multiplies the level by meterDecay.
float AppChannelView::nextMeterLevel(float level, float peak) {
    return peak > level ? peak : level * meterDecay;
}

// `app` must not be null, as the initialisers read through it. They use the member app_ because
// the parameter has been moved from, so app_ has to be declared before the members built from it.
// The divider stays outside the layout and is positioned by placeDivider.
AppChannelView::AppChannelView(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer,
                               std::function<void(bool)> onPinChange, VUMeterTick& tick, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), onPinChange_(std::move(onPinChange)),
      iconTile_(new AppIconTile(app_->icon)), nameColumn_(new QWidget()),
      nameLabel_(new ElidedLabel(HRFont::rowTitle(), PlatformColors::primaryLabel())),
      pill_(new HRPill({}, HRPill::Style::recent)), pinButton_(new HRIconButton(QStringLiteral("pin"), {})),
      muteButton_(new HRIconButton(QStringLiteral("speaker.wave.2.fill"), {})), slider_(new HRSlider(QString())),
      percentLabel_(new HRPercentLabel()), routeControl_(new AppOutputRouteControl(app_, mixer)),
      divider_(new Divider(this)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addLayout(headerRow());
    column->addLayout(sliderRow());
    column->addWidget(routeControl_);

    connect(pinButton_, &QAbstractButton::clicked, this, [this] {
        // Asks for the opposite of the current state; an empty callback makes the button do
        // nothing.
        if (onPinChange_) onPinChange_(!app_->isPinned());
    });
    connect(muteButton_, &QAbstractButton::clicked, this, [this] { app_->setMuted(!app_->isMuted()); });
    connect(slider_, &HRSlider::valueChanged, this, [this](double value) { app_->setSliderValue(value); });

    const auto header = [this](const auto&) { refreshHeader(); };
    PublishedSignal::connect(app_->displaySuffix, this, header);
    PublishedSignal::connect(app_->isMuted, this, header);
    PublishedSignal::connect(app_->isCurrentlyOutputting, this, header);
    PublishedSignal::connect(app_->isPinned, this, header);
    PublishedSignal::connect(app_->sliderValue, this, [this](const auto&) { refreshVolume(); });

    // The level moves on the clock's changes only, not on the value it has when the card is made.
    ticks_ = tick.tickCount.subscribe([this, first = true](std::uint64_t) mutable {
        // exchange returns the old flag, so only the first call is skipped; the lambda is mutable
        // to keep the flag between calls.
        if (std::exchange(first, false)) return;
        updateMeter();
    });
    // Needs the layout and the divider, so it comes after both exist.
    applyTheme();
}

QLayout* AppChannelView::headerRow() {
    auto* names = new QVBoxLayout(nameColumn_);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    names->addWidget(nameLabel_);
    names->addWidget(pill_, 0, Qt::AlignLeft);

    pinButton_->setSquareSize(28);
    muteButton_->setSquareSize(28);

    auto* row = new QHBoxLayout();
    row->setSpacing(headerSpacing);
    row->addWidget(iconTile_);
    // The name is offered the room first; it gives up room only down to an ellipsis.
    row->addWidget(nameColumn_, 1);
    // A box layout sets no spacing beside a spacer, so the spacer carries the spacing before it.
    row->addSpacing(headerSpacing + nameToButtons);
    row->addWidget(pinButton_);
    row->addWidget(muteButton_);
    return row;
}

QLayout* AppChannelView::sliderRow() {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(slider_, 1);
    row->addWidget(percentLabel_);
    return row;
}

QString AppChannelView::name() const {
    return QString::fromStdString(app_->baseName + app_->displaySuffix());
}

double AppChannelView::nameColumnOpacity() const {
    return nameLabel_->opacity();
}

// Rereads the whole state instead of taking the changed value, so one handler serves four signals.
// The name is part of the button and slider labels, so a new suffix has to update those too.
void AppChannelView::refreshHeader() {
    const QString name = this->name();
    const bool muted = app_->isMuted();
    const bool pinned = app_->isPinned();
    setAccessibleName(name);
    nameLabel_->setText(name);
    const StatusPill status = statusPill(muted, app_->isCurrentlyOutputting(), pinned);
    pill_->setContent(status.text, status.style, status.symbol);
    const double opacity = nameOpacity(app_->isCurrentlyOutputting(), muted);
    nameLabel_->setOpacity(opacity);
    pill_->setOpacity(opacity);

    pinButton_->setSelected(pinned);
    pinButton_->setSystemName(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pinButton_->setLabel(pinned ? QStringLiteral("Unpin ") + name : QStringLiteral("Keep ") + name + QStringLiteral(" listed while silent"));

    muteButton_->setSelected(muted);
    muteButton_->setSystemName(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    // The label names what a click will do, while the icon and the accessible value tell the
    // present state.
    muteButton_->setLabel((muted ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + name);
    muteButton_->setAccessibleValue(muted ? QStringLiteral("Muted") : QStringLiteral("Unmuted"));

    slider_->setLabel(name + QStringLiteral(" volume"));
    slider_->setMuted(muted);
}

void AppChannelView::refreshVolume() {
    slider_->setValue(app_->sliderValue());
    percentLabel_->setLevel(app_->sliderValue(), true);
}

void AppChannelView::updateMeter() {
    // A hidden card leaves meterLevel_ as it was, and the meter carries on from there at the first
    // tick after it is shown.
    if (!isVisible()) return;
    meterLevel_ = nextMeterLevel(meterLevel_, app_->realtimeParameters->peak.value());
    slider_->setMeter(meterLevel_);
}

bool AppChannelView::event(QEvent* event) {
    // The constructor's reading of the appearance can be out of date once the card gets a parent
    // or is shown, so it is taken again then as well as on a theme change.
    if (event->type() == HRAppearanceKey::changedEvent() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Show) {
        applyTheme();
    }
    // The base class still has to see the event, since it dispatches to handlers such as
    // paintEvent and resizeEvent.
    return QWidget::event(event);
}

void AppChannelView::applyTheme() {
    framed_ = HRAppearanceKey::of(this) == HRAppearance::original;
    const int outer = framed_ ? framedOuterPadding : 0;
    layout()->setContentsMargins(paddingX, paddingY + outer, paddingX, paddingY + outer);
    divider_->setVisible(!framed_);
    placeDivider();
    update();
}

void AppChannelView::resizeEvent(QResizeEvent*) {
    placeDivider();
}

void AppChannelView::placeDivider() {
    // Runs along the bottom edge from x 40 to the right edge: a card 300 wide gets a line of 260.
    // The clamp keeps the width from going negative on a card narrower than the inset.
    divider_->setGeometry(dividerInset, height() - divider_->height(), std::max(width() - dividerInset, 0), divider_->height());
}

void AppChannelView::paintEvent(QPaintEvent*) {
    if (!framed_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0, framedOuterPadding, 0, -framedOuterPadding);
    QPainterPath shape;
    shape.addRoundedRect(frame, frameRadius, frameRadius);
    const HRAppearance theme = HRAppearanceKey::of(this);
    painter.fillPath(shape, controlFill(theme));
    // Stroked inside the edge: the line is inset by half its width.
    const double inset = frameLineWidth / 2;
    const QRectF line = frame.adjusted(inset, inset, -inset, -inset);
    // Set after the fill, so only the outline is drawn at half strength.
    painter.setOpacity(frameStrokeOpacity);
    painter.setPen(QPen(QBrush(accentGradient(theme, line)), frameLineWidth));
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset, 14 - 0.5 = 13.5, which keeps the outline's corners
    // concentric with those of the fill.
    painter.drawRoundedRect(line, frameRadius - inset, frameRadius - inset);
}

}  // namespace harlune::ui

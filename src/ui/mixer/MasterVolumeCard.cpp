/*
 * Builds the volume card and keeps it in step with the mixer model. User input goes one way: the
 * slider and the mute button call setters that pass the change to the model, choosing the master
 * or the system volume by the takeover state. Display goes the other way: a change of a published
 * value the card shows runs refresh(), which reads everything again and sets every widget. The
 * card therefore stores no volume or mute state of its own; the speaker tiles only hold what
 * refresh() last gave them to draw and to announce.
 */
#include "ui/mixer/MasterVolumeCard.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "mixer/MixerPanelModel.h"
#include "ui/controls/HRPercentLabel.h"
#include "ui/controls/HRSlider.h"
#include "ui/design/AccessibilityHidden.h"
#include "ui/design/FocusOrigin.h"
#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/HRPressStyle.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolImage.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

namespace {

constexpr double silentVolume = 0.001;  // at or below it the speaker shows as muted

// Declared ahead because SpeakerTile's constructor installs it, while its body needs both
// SpeakerTile and AccessibleSpeakerTile complete.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object);

// The speaker tile: the accent gradient, fainter when muted, with the speaker symbol. While the
// system output is taken over it is the master's mute button; otherwise a picture, which takes
// neither clicks nor focus and which assistive technology skips (the card's label says what it is).
class SpeakerTile : public QAbstractButton {
public:
    // Fixed at construction: the card builds one tile of each role and swaps which is visible, so
    // focus, cursor and accessibility never have to be switched on a live tile.
    enum class Role { muteButton, picture };

    explicit SpeakerTile(Role role) {
        // The static's initialiser runs for the first tile only, so the factory is installed once
        // however many tiles are made. The comma expression gives the void call a value to store.
        static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
        (void)factoryInstalled;
        setFixedSize(side, side);
        if (role == Role::muteButton) {
            // Only the button gets a press style; for the picture press_ stays null, which
            // paintEvent checks.
            press_ = new HRPressStyle(this);
            setFocusPolicy(Qt::TabFocus);
            setCursor(Qt::PointingHandCursor);
        } else {
            setFocusPolicy(Qt::NoFocus);
            setAttribute(Qt::WA_TransparentForMouseEvents);
            hideFromAccessibility(this);
        }
    }

    void setMuted(bool muted) {
        muted_ = muted;
        update();
    }

    // What assistive technology reads as the mute button's value ("Muted"), as on the cards.
    void setAccessibleValue(QString value) {
        // refresh() runs on every volume step, so without this test assistive technology would be
        // told of an unchanged value again and again. The new value is stored before the event
        // goes out, so a client that reads it back in response gets the new one.
        if (value == accessibleValue_) return;
        accessibleValue_ = std::move(value);
        QAccessibleValueChangeEvent changed(this, accessibleValue_);
        QAccessible::updateAccessibility(&changed);
    }
    QString accessibleValue() const { return accessibleValue_; }

protected:
    void focusInEvent(QFocusEvent* event) override {
        focus_.focusIn(*event);
        QAbstractButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF bounds = rect();
        if (press_) press_->apply(painter, bounds);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(muted_ ? 0.5 : 0.85);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentGradient(HRAppearanceKey::of(this), bounds));
        painter.drawRoundedRect(bounds, 8, 8);
        // Only the gradient is faded; the symbol and the focus ring are drawn at full strength,
        // muted or not.
        painter.setOpacity(1);
        SymbolImage::paint(painter, muted_ ? "speaker.slash.fill" : "speaker.wave.3.fill",
                           SymbolImage::box(12, bounds.center()), Qt::white);
        if (focus_.ringVisible(*this)) paintFocusRing(painter, bounds, 8);
    }

private:
    static constexpr int side = 30;
    HRPressStyle* press_ = nullptr;
    FocusOrigin focus_;
    bool muted_ = false;
    QString accessibleValue_;
};

// Adds the tile's mute value and its press action to the standard widget interface. The casts to
// SpeakerTile hold because the constructor accepts nothing else.
class AccessibleSpeakerTile : public QAccessibleWidget {
public:
    explicit AccessibleSpeakerTile(SpeakerTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return static_cast<SpeakerTile*>(widget())->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // click() emits the same clicked signal as the mouse, so a press from assistive technology
        // also ends in toggleMasterMute(). Other action names are ignored.
        if (name == pressAction() && widget()->isEnabled()) static_cast<SpeakerTile*>(widget())->click();
    }
};

// Qt asks this for objects of any kind, and null leaves the object to other factories. The tile is
// recognised by its type, since SpeakerTile declares no Q_OBJECT and so has no class name of its
// own to compare.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // The picture is left to the interface that hides it.
    auto* tile = dynamic_cast<SpeakerTile*>(object);
    if (tile && !isHiddenFromAccessibility(tile)) return new AccessibleSpeakerTile(tile);
    return nullptr;
}

}  // namespace

MasterVolumeCard::MasterVolumeCard(MixerPanelModel& mixer, QWidget* parent)
    : QWidget(parent),
      mixer_(mixer),
      muteButton_(new SpeakerTile(SpeakerTile::Role::muteButton)),
      tile_(new SpeakerTile(SpeakerTile::Role::picture)),
      title_(styledLabel({}, HRFont::rowTitle(), PlatformColors::primaryLabel(), false)),
      allApps_(styledLabel("All apps", HRFont::caption(), PlatformColors::secondaryLabel(), false)),
      slider_(new HRSlider({})),
      percent_(new HRPercentLabel()) {
    // The child widgets are created without a parent; joining this layout, directly or through the
    // nested ones, makes the card their owner.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* titles = new QHBoxLayout();
    titles->setSpacing(6);
    titles->addWidget(title_);
    titles->addWidget(allApps_);
    titles->addStretch(1);
    column->addLayout(titles);
    column->addWidget(slider_);
    // Both tiles have a place in the row, but a hidden widget takes no room in a layout, so the
    // one shown always sits at the left edge.
    row->addWidget(muteButton_, 0, Qt::AlignVCenter);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    row->addWidget(percent_, 0, Qt::AlignVCenter);

    QObject::connect(muteButton_, &QAbstractButton::clicked, this, [this] { toggleMasterMute(); });
    QObject::connect(slider_, &HRSlider::valueChanged, this, [this](double value) { setMasterVolume(value); });
    // The published values differ in type, so the handler is generic and ignores its argument;
    // refresh() reads from the model instead.
    const auto show = [this](const auto&) { refresh(); };
    PublishedSignal::connect(mixer_.takeoverState, this, show);
    PublishedSignal::connect(mixer_.masterVolume, this, show);
    PublishedSignal::connect(mixer_.masterMuted, this, show);
    PublishedSignal::connect(mixer_.masterOutputDeviceIDs, this, show);
    PublishedSignal::connect(mixer_.outputDeviceList, this, show);
    PublishedSignal::connect(mixer_.systemVolume, this, show);
    PublishedSignal::connect(mixer_.systemVolumeAvailable, this, show);
}

std::optional<QString> MasterVolumeCard::joinDeviceNames(const QStringList& names) {
    switch (names.size()) {
        case 0: return std::nullopt;
        case 1: return names[0];
        case 2: return names[0] + " & " + names[1];
        // The first name is not counted: "Desk", "TV" and "Hall" give "Desk +2".
        default: return names[0] + " +" + QString::number(names.size() - 1);
    }
}

std::optional<QString> MasterVolumeCard::masterOutputDescription(const std::vector<std::uint32_t>& masterOutputDeviceIDs,
                                                                 const std::vector<AudioDeviceInfo>& devices) {
    QStringList names;
    for (std::uint32_t id : masterOutputDeviceIDs) {
        const auto device = std::find_if(devices.begin(), devices.end(), [id](const auto& d) { return d.id == id; });
        // An unknown ID still adds an entry, so the count stays right: IDs 4 and 9 with only 4
        // listed, as "Desk", give "Desk & Unknown device".
        names.append(device != devices.end() ? shortDeviceName(*device) : QString("Unknown device"));
    }
    return joinDeviceNames(names);
}

QWidget* MasterVolumeCard::icon() const {
    return isTakenOver() ? static_cast<QWidget*>(muteButton_) : tile_;
}

bool MasterVolumeCard::isTakenOver() const {
    // Any other kind of takeover state counts as not taken over, and the card then shows and sets
    // the system volume.
    return mixer_.takeoverState().kind == TakeoverState::Kind::active;
}

double MasterVolumeCard::masterSliderValue() const {
    return isTakenOver() ? mixer_.masterVolume() : mixer_.systemVolume();
}

void MasterVolumeCard::setMasterVolume(double value) {
    if (isTakenOver()) {
        mixer_.setMasterVolume(std::clamp(value, 0.0, 1.0));
    } else {
        mixer_.setSystemVolume(value);
    }
}

void MasterVolumeCard::toggleMasterMute() {
    // Negates the model's flag, not the tile's look, which also shows as muted when the volume is
    // merely silent.
    if (isTakenOver()) mixer_.setMasterMuted(!mixer_.masterMuted());
}

void MasterVolumeCard::refresh() {
    const bool takenOver = isTakenOver();
    const bool muted = takenOver && mixer_.masterMuted();
    // The slash also appears for silence without mute: at volume 0.0005, unmuted, the tile is
    // slashed while the tooltip still offers "Mute" and the spoken value is "Unmuted", since those
    // follow the flag alone.
    static_cast<SpeakerTile*>(muteButton_)->setMuted(muted || mixer_.masterVolume() <= silentVolume);
    static_cast<SpeakerTile*>(tile_)->setMuted(mixer_.systemVolume() <= silentVolume);
    muteButton_->setVisible(takenOver);
    tile_->setVisible(!takenOver);
    muteButton_->setToolTip(muted ? "Unmute" : "Mute");
    muteButton_->setAccessibleName(muted ? "Unmute master output" : "Mute master output");
    static_cast<SpeakerTile*>(muteButton_)->setAccessibleValue(muted ? "Muted" : "Unmuted");

    title_->setText(takenOver ? "Master volume" : "System volume");
    allApps_->setVisible(takenOver);
    slider_->setLabel(takenOver ? "Master output volume" : "System output volume");
    slider_->setValue(masterSliderValue());
    slider_->setMuted(muted);
    // The master volume can be moved throughout a takeover; the system volume only while the model
    // reports it available. The percent label follows the same condition.
    slider_->setEnabled(takenOver || mixer_.systemVolumeAvailable());
    percent_->setLevel(masterSliderValue(), takenOver || mixer_.systemVolumeAvailable());

    if (takenOver) {
        const auto description = masterOutputDescription(mixer_.masterOutputDeviceIDs(), mixer_.outputDeviceList());
        setAccessibleName("Master output through Harlune, playing to " + description.value_or("no device"));
    } else {
        setAccessibleName("System output");
    }
}

void MasterVolumeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlatformColors::withOpacity(Qt::white, 0.05));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace harlune::ui

/*
 * Assembles the panel from a rounded card and a footer capsule, and chooses what the card shows
 * from the model's published values. The constructor builds the pages and the header first, then
 * connects the buttons to the model or to the given actions, then subscribes to the model.
 * refreshState picks the page and words the paused text, while refreshBanner fills the banner
 * inside the main content; both read the model afresh at each call. Tab handling has two
 * entrances, focusNextPrevChild for the view and an event filter on the window around it, and both
 * end in the same reading-order step.
 */
#include "ui/mixer/MixerView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "mixer/MixerPanelModel.h"
#include "ui/controls/ActivityIndicator.h"
#include "ui/controls/HRIconButton.h"
#include "ui/controls/PromptButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/CurrentPageStack.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRBrandMark.h"
#include "ui/design/HRFont.h"
#include "ui/design/HRWindowBackground.h"
#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/ReadingOrder.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolBadge.h"
#include "ui/mixer/MixerMainContent.h"
#include "ui/mixer/PinnedStateHolder.h"

namespace harlune::ui {

namespace {

// Shared by the card's fill, its hairline and the mask on its contents, so that the three follow
// one curve.
constexpr double cardRadius = 24;

// The rounded card that holds the header and the state content.
class PanelCard : public QWidget {
public:
    using QWidget::QWidget;

    // Keeps `content` inside the card's edge and rounded corners: children are clipped to
    // rectangles only, so a card scrolled under a corner would draw square over it. Every piece
    // that reaches the card's sides is kept so, so that their edges line up.
    void clipToCorners(QWidget* content) { content->installEventFilter(this); }

protected:
    // Only the pieces kept inside the edge are watched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both events matter, since the mask depends on the content's size and on where it lies in
        // the card: when the error banner appears, the page stack below it moves and shrinks. The
        // event is then passed on, so the content still handles it.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) updateClip(*static_cast<QWidget*>(watched));
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.setClipPath(shape);
        HRWindowBackground::paint(painter, rect(), HRAppearanceKey::of(this));
        // Clipping ends before the hairline is drawn, so that the fill's clip edge does not cut
        // into the stroke.
        painter.setClipping(false);
        painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.08), 0.5));
        painter.setBrush(Qt::NoBrush);
        // Half of the 0.5 pen: the stroke's outer edge then falls on the card's edge and none of
        // it is lost outside the widget.
        const QRectF hairline = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.drawRoundedRect(hairline, cardRadius, cardRadius);
    }

private:
    void updateClip(QWidget& content) {
        // A mask has no soft edge: it stays a point inside the card's edge, which the card draws
        // smooth itself.
        QPainterPath inside;
        // The inset of 1 comes off the radius too, 24 to 23, which keeps the mask's corners
        // concentric with the card's.
        inside.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cardRadius - 1, cardRadius - 1);
        const QRegion shape(inside.toFillPolygon().toPolygon());
        // The shape is in the card's coordinates and a mask is in the content's own, hence the
        // shift by its position. For a content at y = 70, the card's row 70 becomes row 0, so the
        // card's top corners lie above it and only the bottom ones cut it. This needs the content
        // to be a direct child of the card, as pos() is relative to the parent.
        content.setMask(shape.translated(-content.pos()) & QRegion(content.rect()));
    }
};

// The capsule under the card that holds "Preferences" and "Quit".
class FooterCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        // Half the height makes the ends half circles at whatever height the layout gives: 48 high
        // leaves bounds of 47.5 and a radius of 23.75.
        const double radius = bounds.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(shape);
        HRWindowBackground::paint(painter, rect(), HRAppearanceKey::of(this));
        painter.setClipping(false);
        painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.18), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds, radius, radius);
    }
};

// Taken from the standard appearance and not from the view's theme, so the badges keep the same
// amber when the theme changes.
QColor amber() { return warning(HRAppearance::standard); }

QLabel* explanation(const QString& text) {
    return styledLabel(text, HRFont::caption(), PlatformColors::secondaryLabel(), true);
}

constexpr int explanationWidth = 340;

// A column centred in the space it gets, with `padding` around it.
QVBoxLayout* centredColumn(QWidget* page, int spacing) {
    // Adds only the stretch above the content. The caller must add a second one after its last
    // item, or the content sinks to the bottom instead of standing in the middle.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(spacing);
    column->addStretch(1);
    return column;
}

}  // namespace

// The page builders run in the initialiser list and fill the button and label pointers that the
// body connects, and makeHeader does the same for pin_ and settings_ in the body. New connections
// to those controls belong after the builders. The view keeps references to `mixer` and `pinned`,
// so both must outlive it.
MixerView::MixerView(MixerPanelModel& mixer, PinnedStateHolder& pinned, Actions actions, HRAppearance theme,
                     QWidget* parent)
    : QWidget(parent),
      mixer_(mixer),
      pinned_(pinned),
      actions_(std::move(actions)),
      transientError_(new StatusBanner()),
      states_(new CurrentPageStack()),
      main_(new MixerMainContent(mixer)),
      starting_(makeSpinner("Starting…")),
      checkingPermission_(makeSpinner("Checking permission…")),
      // On a screen lower than these pages they scroll rather than crowd their texts together.
      permissionPrompt_(new OverflowScrollArea(makePermissionPrompt())),
      paused_(new OverflowScrollArea(makePausedView())),
      preferences_(new TextButton("Preferences", HRFont::system(14, QFont::Medium))),
      quit_(new TextButton("Quit", HRFont::system(14, QFont::Medium))) {
    setMinimumSize(440, 480);
    // The view paints no background of its own: the margin round the card, the gap above the
    // footer and the space outside the rounded corners let through what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(PlatformColors::darkPalette());

    auto* card = new PanelCard();
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    cardColumn->addWidget(makeHeader());
    cardColumn->addWidget(transientError_);
    cardColumn->addWidget(states_, 1);
    // Both pieces that can reach the card's sides are registered. The stack covers the bottom
    // corners, and the banner sits between the header and the stack.
    card->clipToCorners(transientError_);
    card->clipToCorners(states_);
    // The cast gives the list one element type, since main_ is a MixerMainContent pointer and the
    // others are plain widgets. The pages are later chosen and recognised by pointer, so their
    // order here carries no meaning beyond main_ being the first one current.
    for (QWidget* page : {static_cast<QWidget*>(main_), starting_, checkingPermission_, permissionPrompt_, paused_}) {
        states_->addWidget(page);
    }

    auto* footer = new FooterCapsule();
    auto* footerRow = new QHBoxLayout(footer);
    // The titles stand 22 in from the capsule's ends and 16 from its edges: the buttons' room for
    // their focus rings comes out of that padding.
    constexpr int ring = TextButton::ringRoom;
    footerRow->setContentsMargins(22 - ring, 16 - ring, 22 - ring, 16 - ring);
    footerRow->addWidget(preferences_);
    footerRow->addStretch(1);
    footerRow->addWidget(quit_);
    preferences_->setTone(TextButton::Tone::primary);
    quit_->setTone(TextButton::Tone::primary);
    // The status menu's Quit names the same key.
    quit_->setShortcut(QKeySequence::Quit);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(8, 8, 8, 8);
    frame->setSpacing(10);
    frame->addWidget(card, 1);
    frame->addWidget(footer);

    // The actions are called without a test for an empty std::function, which would throw
    // std::bad_function_call, so whoever makes the view has to fill all four.
    QObject::connect(preferences_, &QAbstractButton::clicked, this, [this] { actions_.onShowMenu(); });
    QObject::connect(quit_, &QAbstractButton::clicked, this, [] { QCoreApplication::quit(); });
    QObject::connect(openPrivacySettings_, &QAbstractButton::clicked, this, [this] { actions_.onOpenPrivacySettings(); });
    QObject::connect(permissionRetry_, &QAbstractButton::clicked, this, [this] { mixer_.retryAfterPermission(); });
    QObject::connect(resume_, &QAbstractButton::clicked, this, [this] { mixer_.takeOverSystemOutput(); });

    // The banner gets new content only when there is an error. When the error goes, it is just
    // hidden. The empty third field means that this banner has no button.
    PublishedSignal::connect(mixer_.transientError, this, [this](const std::optional<std::string>& error) {
        if (error) transientError_->setContent({"exclamationmark.triangle.fill", QString::fromStdString(*error), std::nullopt});
        transientError_->setVisible(error.has_value());
    });
    // The two handlers ignore the value they are sent and read the model again, because each
    // result depends on several values at once. A value newly read in refreshState or
    // refreshBanner needs its own subscription below, or the view goes stale when that value alone
    // changes.
    const auto state = [this](const auto&) { refreshState(); };
    const auto banner = [this](const auto&) { refreshBanner(); };
    PublishedSignal::connect(mixer_.runtimeState, this, state);
    PublishedSignal::connect(mixer_.apps, this, state);
    PublishedSignal::connect(mixer_.takeoverState, this, state);
    PublishedSignal::connect(mixer_.runtimeState, this, banner);
    PublishedSignal::connect(mixer_.driverStatus, this, banner);
    PublishedSignal::connect(mixer_.takeoverState, this, banner);
    // pin_ must exist by now, which makeHeader above has seen to. The label says what a click will
    // do, while the symbol and the accent show the present state.
    PublishedSignal::connect(pinned_.pinned, this, [this](bool pinned) {
        pin_->setSystemName(pinned ? "pin.fill" : "pin");
        pin_->setLabel(pinned ? "Let the panel close when you click away" : "Keep the panel open");
        pin_->setAccent(pinned);
    });
    setAppearance(theme);
}

// The theme is kept on the view under the appearance key, and the card and the footer look it up
// each time they paint instead of storing a copy.
void MixerView::setAppearance(HRAppearance theme) {
    HRAppearanceKey::set(this, theme);
}

// Sets pin_ and settings_ as a side effect, so it has to run before the constructor's subscription
// to the pinned state, which writes to pin_.
QWidget* MixerView::makeHeader() {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(10);
    auto* brand = new HRBrandMark();
    brand->setFixedSize(26, 26);
    row->addWidget(brand, 0, Qt::AlignVCenter);
    row->addWidget(styledLabel("Harlune", HRFont::title(), PlatformColors::primaryLabel(), false), 0, Qt::AlignVCenter);
    row->addStretch(1);
    pin_ = new HRIconButton("pin", "Keep the panel open");
    settings_ = new HRIconButton("gearshape", "Settings");
    for (HRIconButton* button : {pin_, settings_}) {
        button->setSquareSize(28);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    QObject::connect(pin_, &QAbstractButton::clicked, this, [this] { actions_.onTogglePin(); });
    QObject::connect(settings_, &QAbstractButton::clicked, this, [this] { actions_.onShowMenu(); });
    return header;
}

// Serves both waiting pages, which differ only in their text. The page is returned without a
// parent, and the state stack takes it over when the constructor adds it.
QWidget* MixerView::makeSpinner(const QString& text) {
    auto* page = new QWidget();
    QVBoxLayout* column = centredColumn(page, 14);
    column->addWidget(new ActivityIndicator(), 0, Qt::AlignHCenter);
    column->addWidget(styledLabel(text, HRFont::caption(), PlatformColors::secondaryLabel(), false), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Leaves permissionText_, openPrivacySettings_ and permissionRetry_ set for the constructor, which
// connects the two buttons. It returns the bare page, and the scroll area around it is what goes
// into the stack.
QWidget* MixerView::makePermissionPrompt() {
    auto* page = new QWidget();
    QVBoxLayout* column = centredColumn(page, 18);
    column->addWidget(new SymbolBadge({72, PlatformColors::withOpacity(amber(), 0.15), "waveform.badge.exclamationmark", 30, amber()}),
                      0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    texts->addWidget(styledLabel("Allow System Audio Recording", HRFont::system(15, QFont::DemiBold),
                                 PlatformColors::primaryLabel(), false),
                     0, Qt::AlignHCenter);
    // The permission is the audio system's, read from its scene file whenever a tap is made: no
    // settings program of the desktop gives it.
    permissionText_ = explanation("Harlune’s audio system takes this permission from its scene: set "
                                  "“capturePermission” to true in the scene file that HARLUNE_SCENE names, then "
                                  "choose Retry.\n\nAudio stays on this computer. Retry checks the permission "
                                  "again.");
    texts->addLayout(centredLine(permissionText_, explanationWidth));
    column->addLayout(texts);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    openPrivacySettings_ =
        new PromptButton(PromptButton::Kind::primary, "Open Privacy Settings", QString("arrow.up.forward.app"));
    permissionRetry_ = new PromptButton(PromptButton::Kind::secondary, "Retry");
    // Equal stretches on both sides keep the pair of buttons centred under the text.
    buttons->addStretch(1);
    buttons->addWidget(openPrivacySettings_);
    buttons->addWidget(permissionRetry_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return page;
}

QWidget* MixerView::makePausedView() {
    auto* page = new QWidget();
    QVBoxLayout* column = centredColumn(page, 18);
    column->addWidget(new SymbolBadge({72, PlatformColors::withOpacity(amber(), 0.15), "speaker.slash", 30, amber()}), 0,
                      Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    texts->addWidget(styledLabel("Mixing paused", HRFont::system(15, QFont::DemiBold), PlatformColors::primaryLabel(), false),
                     0, Qt::AlignHCenter);
    // Left empty here, as refreshState writes the sentence once the model's takeover state is
    // known.
    pausedText_ = explanation({});
    texts->addLayout(centredLine(pausedText_, explanationWidth));
    column->addLayout(texts);
    resume_ = new PromptButton(PromptButton::Kind::primary, "Resume mixing", QString("arrow.uturn.backward"));
    resume_->setToolTip("Resume mixing through Harlune");
    column->addWidget(resume_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Finds the next control from the one that has the focus now, so no tab order is stored that could
// go stale. With nothing to go to it returns false, and the key press counts as unhandled.
bool MixerView::focusNextPrevChild(bool next) {
    QWidget* stop = nextInReadingOrder(this, QApplication::focusWidget(), next);
    if (!stop) return false;
    // The reason travels with the focus event, which lets a control tell keyboard focus from a
    // click.
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The next control may lie in a scrolled-out part of the list or page, so it is brought into
    // view after taking the focus.
    revealInScrollAreas(stop);
    return true;
}

// Turns Tab presses that reach the window into the same step as focusNextPrevChild. Returning its
// result consumes the key when a control took the focus, and otherwise lets the window handle it.
bool MixerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filteredWindow_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is left out on purpose: it only turns the direction, while Ctrl, Alt or Meta make
        // a different shortcut that has to pass through.
        const bool modified = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Shift+Tab can arrive as Key_Tab with the Shift modifier or as Key_Backtab. The first
        // gives next = false through the negation here, the second is handled on the next line, so
        // both go backwards.
        if (!modified && key->key() == Qt::Key_Tab) return focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
        if (!modified && key->key() == Qt::Key_Backtab) return focusNextPrevChild(false);
    }
    return QWidget::eventFilter(watched, event);
}

void MixerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on showing, when the view has its place in a window. A view that is its own window
    // needs no filter, and showing again in the same window changes nothing. In a new window the
    // filter moves over, so the old one no longer steers this view. filteredWindow_ is a QPointer
    // and turns null when its window is destroyed, so the removal is skipped for a window that is
    // gone.
    if (window() != this && window() != filteredWindow_) {
        if (filteredWindow_) filteredWindow_->removeEventFilter(this);
        filteredWindow_ = window();
        filteredWindow_->installEventFilter(this);
    }
}

// Depends on its two arguments alone. An outdated driver gives a banner whatever the takeover
// state, a missing one only while the takeover is not active, and the remaining kinds give none.
std::optional<StatusBanner::Content> MixerView::driverBannerContent(const AudioDriverStatus& driverStatus,
                                                                    const TakeoverState& takeoverState) {
    switch (driverStatus.kind) {
        case AudioDriverStatus::Kind::outdated:
            return StatusBanner::Content{"waveform.badge.plus", "Audio driver update available.", QString("Update…")};
        case AudioDriverStatus::Kind::notInstalled:
            if (takeoverState.kind == TakeoverState::Kind::active) return std::nullopt;
            return StatusBanner::Content{"waveform.badge.plus",
                                         "Install the driver for keyboard volume controls and system audio.",
                                         QString("Install…")};
        default: return std::nullopt;
    }
}

// Read back from the stack instead of being stored, so it cannot disagree with what is on screen.
// The main page is the answer when none of the other four is current.
MixerView::Page MixerView::page() const {
    QWidget* shown = states_->currentWidget();
    if (shown == starting_) return Page::starting;
    if (shown == checkingPermission_) return Page::checkingPermission;
    if (shown == permissionPrompt_) return Page::permissionPrompt;
    if (shown == paused_) return Page::paused;
    return Page::main;
}

void MixerView::refreshState() {
    using Kind = MixerRuntimeState::Kind;
    const bool hasRows = !mixer_.apps().empty();
    QWidget* shown = main_;
    switch (mixer_.runtimeState().kind) {
        // Rows already listed outrank the waiting pages: with three applications known, a restart
        // or a permission retry stays on the main content, and only an empty list gives way to the
        // spinner. The permission prompt and the paused view below take over even when there are
        // rows.
        case Kind::starting: shown = hasRows ? main_ : starting_; break;
        case Kind::retryingPermission: shown = hasRows ? main_ : checkingPermission_; break;
        case Kind::needsPermission: shown = permissionPrompt_; break;
        case Kind::bypassed: shown = paused_; break;
        case Kind::ready:
        case Kind::degraded: shown = main_; break;
    }
    states_->setCurrentWidget(shown);

    // The text is renewed whatever page is showing, so it is right when the paused page comes up.
    // The device name is used only while the takeover state itself says bypassed, since the
    // runtime state is a separate value and may say so at another moment. A default named "USB
    // Headset" gives "System output: USB Headset. Resume to control app volumes."
    const TakeoverState& takeover = mixer_.takeoverState();
    const QString name = takeover.kind == TakeoverState::Kind::bypassed ? QString::fromStdString(takeover.currentDefaultName)
                                                                         : QString("another device");
    pausedText_->setText("System output: " + name + ". Resume to control app volumes.");
}

// One banner serves two messages, and a degraded mixer comes before anything about the driver.
// Each branch sets the content and the button's action together, so "Retry" cannot be left with
// the driver's action or the other way round. When the mixer recovers, the next call shows the
// driver's message if it still applies.
void MixerView::refreshBanner() {
    StatusBanner* banner = main_->banner();
    const MixerRuntimeState& state = mixer_.runtimeState();
    if (state.kind == MixerRuntimeState::Kind::degraded) {
        banner->setContent({"exclamationmark.triangle.fill", QString::fromStdString(state.message), QString("Retry")},
                           [this] { mixer_.retryAfterPermission(); });
        banner->show();
    } else if (const auto driver = driverBannerContent(mixer_.driverStatus(), mixer_.takeoverState())) {
        banner->setContent(*driver, [this] { actions_.onInstallDriver(); });
        banner->show();
    } else {
        banner->hide();
    }
}

}  // namespace harlune::ui

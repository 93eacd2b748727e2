/*
 * Shows the model's shared outputs, custom overrides and undo offer on one card, and turns its
 * buttons into model calls or popovers. The constructor builds the widgets once; after that,
 * published changes run one of three refresh functions, each of which rereads the model and
 * rewrites its own part of the card. The buttons that change routing do not touch the labels
 * themselves, so what they changed shows up through those signals. The two popovers are made anew
 * for each opening and tracked by guarded pointers.
 */
#include "ui/routing/SharedOutputRoutingCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "mixer/MixerRoutingModel.h"
#include "ui/controls/LabelRowButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/Divider.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolLabel.h"
#include "ui/routing/OutputOverridesEditor.h"
#include "ui/routing/RoutingPopover.h"
#include "ui/routing/SharedOutputEditor.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

namespace {

constexpr double cornerRadius = 14;

// "1 output", "3 outputs", "2 custom apps".
QString counted(std::size_t count, const QString& noun) {
    QString text = QString::number(count) + QLatin1Char(' ') + noun;
    if (count != 1) text += QLatin1Char('s');
    return text;
}

}  // namespace

// The widgets start without a parent. The layouts of overridesRow_, undoRow_ and the card adopt
// them, and those in the header get the card as parent once the header joins the column.
// onManageDevices_ is kept as a member because each new shared-outputs editor needs it.
SharedOutputRoutingCard::SharedOutputRoutingCard(MixerRoutingModel& mixer, std::function<void()> onManageDevices,
                                                 QWidget* parent)
    : QWidget(parent), mixer_(mixer), onManageDevices_(std::move(onManageDevices)),
      sharedOutputsButton_(new LabelRowButton({HRFont::caption(), LabelRowButton::Fill::selectedFill, {9, 6, 9, 6}})),
      summary_(styledLabel({}, HRFont::caption(), PlatformColors::secondaryLabel(), true)),
      overridesRow_(new QWidget()),
      customAppsButton_(new LabelRowButton({HRFont::caption(), LabelRowButton::Fill::none, {}, 5})),
      useSharedForAll_(new TextButton(QStringLiteral("Use shared for all"), HRFont::caption())),
      allSharedNote_(new SymbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("All apps use shared outputs"),
                                     HRFont::caption(), PlatformColors::secondaryLabel(), true)),
      undoRow_(new QWidget()), undoMessage_(styledLabel({}, HRFont::micro(), PlatformColors::secondaryLabel(), true)),
      undo_(new TextButton(QStringLiteral("Undo"), HRFont::caption())) {
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new SymbolLabel(QStringLiteral("link"), QStringLiteral("Shared outputs"), HRFont::rowTitle(),
                                      PlatformColors::primaryLabel(), false));
    header->addStretch(1);
    header->addWidget(sharedOutputsButton_);
    sharedOutputsButton_->setAccessibleName(QStringLiteral("Choose shared outputs"));
    connect(sharedOutputsButton_, &QAbstractButton::clicked, this, &SharedOutputRoutingCard::editOutputs);

    auto* overrides = new QHBoxLayout(overridesRow_);
    overrides->setContentsMargins(0, 0, 0, 0);
    overrides->setSpacing(8);
    overrides->addWidget(customAppsButton_);
    // The expanding spacer pushes "Use shared for all" to the right edge and keeps at least 4
    // pixels of its own between the buttons.
    overrides->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    overrides->addWidget(useSharedForAll_);
    customAppsButton_->setToolTip(QStringLiteral("View custom outputs"));
    useSharedForAll_->setToolTip(QStringLiteral("Use shared outputs for every app. Volume and mute stay unchanged."));
    connect(customAppsButton_, &QAbstractButton::clicked, this, &SharedOutputRoutingCard::reviewOverrides);
    // Only the model is told; the row, the note and the undo offer follow when it publishes the
    // change.
    connect(useSharedForAll_, &QAbstractButton::clicked, this, [this] { mixer_.resetAllToSharedOutputs(); });

    auto* undo = new QHBoxLayout(undoRow_);
    undo->setContentsMargins(0, 0, 0, 0);
    undo->setSpacing(8);
    undo->addWidget(undoMessage_, 1);
    undo->addWidget(undo_);
    connect(undo_, &QAbstractButton::clicked, this, [this] { mixer_.undoOutputRouting(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(summary_);
    column->addWidget(new Divider());
    column->addWidget(overridesRow_);
    column->addWidget(allSharedNote_);
    column->addWidget(undoRow_);

    // Subscribed after the layout is complete: the refresh functions call setVisible(), and a row
    // still without a parent would appear as a window of its own.
    PublishedSignal::connect(mixer_.sharedOutputDevices, this, [this](const auto&) { refreshSharedOutputs(); });
    PublishedSignal::connect(mixer_.customOutputOverrides, this, [this](const auto&) { refreshOverrides(); });
    PublishedSignal::connect(mixer_.canUndoOutputRouting, this, [this](const auto&) { refreshUndo(); });
    PublishedSignal::connect(mixer_.routingActionMessage, this, [this](const auto&) { refreshUndo(); });
}

// Order and duplicates are kept as given, and an empty list gives an empty string, for which
// refreshSharedOutputs() shows a sentence instead.
QString SharedOutputRoutingCard::sharedOutputsSummary(const std::vector<AudioDeviceInfo>& sharedOutputs) {
    QStringList names;
    for (const AudioDeviceInfo& device : sharedOutputs) names << shortDeviceName(device);
    return names.join(QStringLiteral(" \u00B7 "));
}

void SharedOutputRoutingCard::refreshSharedOutputs() {
    const auto& shared = mixer_.sharedOutputDevices();
    sharedOutputsButton_->setParts({LabelRowButton::Part::label(counted(shared.size(), QStringLiteral("output"))),
                                    LabelRowButton::Part::icon(QStringLiteral("chevron.down"), 9)});
    const QString summary = sharedOutputsSummary(shared);
    sharedOutputsButton_->setAccessibleValue(summary);
    // Both branches set the colour as well as the text; otherwise the warning colour would stay on
    // after an output is chosen again.
    if (shared.empty()) {
        summary_->setText(QStringLiteral("No shared outputs selected."));
        setLabelColor(summary_, warning(HRAppearanceKey::of(this)));
    } else {
        summary_->setText(summary);
        setLabelColor(summary_, PlatformColors::secondaryLabel());
    }
}

// Exactly one of the overrides row and the "all shared" note is visible: with 2 overrides the row
// reads "2 custom apps", with none the note takes its place. "Use shared for all" sits in the row
// and so disappears with it.
void SharedOutputRoutingCard::refreshOverrides() {
    const std::size_t count = mixer_.customOutputOverrides().size();
    customAppsButton_->setForeground(warning(HRAppearanceKey::of(this)));
    customAppsButton_->setParts({LabelRowButton::Part::icon(QStringLiteral("arrow.triangle.branch"), 11),
                                 LabelRowButton::Part::label(counted(count, QStringLiteral("custom app")))});
    overridesRow_->setVisible(count > 0);
    allSharedNote_->setVisible(count == 0);
}

// Runs for a change of either the undo flag or the message and reads both, so the order in which
// the model publishes them does not matter. Without a message the label falls back to a general
// sentence.
void SharedOutputRoutingCard::refreshUndo() {
    undoRow_->setVisible(mixer_.canUndoOutputRouting());
    const auto& message = mixer_.routingActionMessage();
    undoMessage_->setText(message ? QString::fromStdString(*message) : QStringLiteral("Routing updated."));
}

// The guarded pointer becomes null when the popover is destroyed, and the visibility test covers
// one that is closed but still exists.
bool SharedOutputRoutingCard::isEditingOutputs() const {
    return outputsPopover_ && outputsPopover_->isVisible();
}

bool SharedOutputRoutingCard::isReviewingOverrides() const {
    return overridesPopover_ && overridesPopover_->isVisible();
}

// The cast is unchecked. It relies on editOutputs() being the one place that sets outputsPopover_,
// with a SharedOutputEditor as content; another kind of content there would break it.
SharedOutputEditor* SharedOutputRoutingCard::sharedOutputEditor() const {
    return isEditingOutputs() ? static_cast<SharedOutputEditor*>(outputsPopover_->content()) : nullptr;
}

// The same rule holds here: reviewOverrides() alone sets overridesPopover_, with an
// OutputOverridesEditor.
OutputOverridesEditor* SharedOutputRoutingCard::overridesEditor() const {
    return isReviewingOverrides() ? static_cast<OutputOverridesEditor*>(overridesPopover_->content()) : nullptr;
}

void SharedOutputRoutingCard::editOutputs() {
    // The callback captures the card and looks up outputsPopover_ when it runs, because the
    // popover does not exist yet when the editor is made. It closes the popover before switching
    // tabs, and an empty onManageDevices_ is skipped, since calling an empty std::function throws.
    auto* editor = new SharedOutputEditor(mixer_, [this] {
        if (outputsPopover_) outputsPopover_->close();
        if (onManageDevices_) onManageDevices_();
    });
    outputsPopover_ = new RoutingPopover(editor, sharedOutputsButton_);
    outputsPopover_->open();
}

// This editor works on the model alone and needs no callback to the card.
void SharedOutputRoutingCard::reviewOverrides() {
    overridesPopover_ = new RoutingPopover(new OutputOverridesEditor(mixer_), customAppsButton_);
    overridesPopover_->open();
}

// The fill is white at 4.5 % opacity, so whatever lies behind the card shows through, and the
// corners outside the rounded path stay unpainted. The child widgets draw on top afterwards.
void SharedOutputRoutingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), cornerRadius, cornerRadius);
    painter.fillPath(shape, PlatformColors::withOpacity(Qt::white, 0.045));
}

}  // namespace harlune::ui

/*
 * Keeps a list of rows in step with the model's custom output overrides. Buttons call the model
 * and change nothing here themselves; the model's published values then drive refreshOverrides()
 * and the visibility of "Undo". Rows are keyed by override ID, so each button acts on its own
 * application.
 */
#include "ui/routing/OutputOverridesEditor.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "mixer/MixerRoutingModel.h"
#include "ui/controls/BorderedButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/Divider.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolLabel.h"
#include "ui/design/TextStyle.h"
#include "ui/routing/OutputOverrideRow.h"
#include "ui/routing/RoutingScrollArea.h"

namespace harlune::ui {

// rows_ is built from list_->rows(), so list_ must stay declared before rows_ in the class:
// members are initialised in declaration order.
OutputOverridesEditor::OutputOverridesEditor(MixerRoutingModel& mixer, QWidget* parent)
    : QWidget(parent), mixer_(mixer), list_(new RoutingScrollArea(14, 0, this)), rows_(list_->rows(), 0),
      emptyNote_(new SymbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("All apps use shared outputs"),
                                 TextStyle::body(), PlatformColors::secondaryLabel(), true)),
      useSharedForAll_(new BorderedButton(QStringLiteral("Use shared for all"), BorderedButton::Kind::prominent)),
      undo_(new TextButton(QStringLiteral("Undo"), TextStyle::body())) {
    setFixedWidth(360);
    list_->rows()->insertWidget(0, emptyNote_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(
        styledLabel(QStringLiteral("Apps with custom outputs"), TextStyle::headline(), PlatformColors::primaryLabel(), true));
    column->addWidget(styledLabel(QStringLiteral("Apps using custom outputs."), TextStyle::callout(),
                                  PlatformColors::secondaryLabel(), true));
    column->addWidget(list_);
    column->addWidget(new Divider());
    column->addWidget(useSharedForAll_, 0, Qt::AlignLeft);
    column->addWidget(undo_, 0, Qt::AlignLeft);
    connect(useSharedForAll_, &QAbstractButton::clicked, this, [this] { mixer_.resetAllToSharedOutputs(); });
    connect(undo_, &QAbstractButton::clicked, this, [this] { mixer_.undoOutputRouting(); });

    // Subscribed after every widget exists, since the handlers use them. This one ignores the
    // published value and reads the model again.
    PublishedSignal::connect(mixer_.customOutputOverrides, this, [this](const auto&) { refreshOverrides(); });
    PublishedSignal::connect(mixer_.canUndoOutputRouting, this, [this](bool canUndo) { undo_->setVisible(canUndo); });
}

// Grows by 58 per row between the two limits: none gives 44, which leaves room for the empty note,
// four give 232, and five would need 290 but get 280, so the list scrolls.
int OutputOverridesEditor::listHeight(std::size_t overrideCount) {
    return static_cast<int>(std::clamp<std::size_t>(58 * overrideCount, 44, 280));
}

void OutputOverridesEditor::refreshOverrides() {
    const auto& overrides = mixer_.customOutputOverrides();
    std::vector<std::string> ids;
    for (const AppOutputOverride& override : overrides) ids.push_back(override.id);
    // The lambda makes the row for an ID and connects its button. The ID is captured by copy
    // because the connection outlives this call.
    rows_.sync(ids, [this](const std::string& id) {
        auto* row = new OutputOverrideRow();
        connect(row->useSharedButton(), &QAbstractButton::clicked, this, [this, id] { mixer_.useSharedOutputs(id); });
        return row;
    });
    // Must follow sync(): the result of find() is used unchecked, relying on a row for each ID
    // just passed. Existing rows get their new name and count here too.
    for (const AppOutputOverride& override : overrides) rows_.find(override.id)->setOverride(override);
    emptyNote_->setVisible(overrides.empty());
    useSharedForAll_->setEnabled(!overrides.empty());
    list_->setFixedHeight(listHeight(overrides.size()));
}

}  // namespace harlune::ui

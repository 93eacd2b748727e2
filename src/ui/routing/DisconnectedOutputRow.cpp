/*
 * Builds a fixed row of symbol, text and "Remove" button; the owner connects the button and
 * decides through setRemovable() whether it can be pressed.
 */
#include "ui/routing/DisconnectedOutputRow.h"

#include <QHBoxLayout>

#include "ui/controls/BorderedButton.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolLabel.h"
#include "ui/design/TextStyle.h"

namespace harlune::ui {

// The button and the symbol label start without a parent; adding them to the layout installed on
// this row makes the row their owner.
DisconnectedOutputRow::DisconnectedOutputRow(QWidget* parent)
    : QWidget(parent), remove_(new BorderedButton(QStringLiteral("Remove"), BorderedButton::Kind::standard)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.circle"), QStringLiteral("Disconnected output"),
                                   TextStyle::body(), PlatformColors::secondaryLabel(), false),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
}

void DisconnectedOutputRow::setRemovable(bool removable) {
    remove_->setEnabled(removable);
}

}  // namespace harlune::ui

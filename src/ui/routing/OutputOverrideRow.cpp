/*
 * Shows one override as a name above a detail line, with a "Use shared" button at the trailing
 * edge. setOverride() refills both texts and can be called again on the same row; the button's
 * click is left for the owner to connect.
 */
#include "ui/routing/OutputOverrideRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/controls/TextButton.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/TextStyle.h"

namespace harlune::ui {

namespace {
QFont mediumCallout() {
    QFont font = TextStyle::callout();
    font.setWeight(QFont::Medium);
    return font;
}
}  // namespace

OutputOverrideRow::OutputOverrideRow(QWidget* parent)
    : QWidget(parent), name_(styledLabel({}, mediumCallout(), PlatformColors::primaryLabel(), true)),
      detail_(styledLabel({}, TextStyle::caption(), PlatformColors::secondaryLabel(), true)),
      useShared_(new TextButton(QStringLiteral("Use shared"), TextStyle::body())) {
    // This layout has no parent until addLayout() puts it in the row, which is also when the two
    // labels become children of this widget.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(name_);
    texts->addWidget(detail_);
    // Keeps both texts together at the top when the row is taller than they are, level with the
    // top-aligned button.
    texts->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(useShared_, 0, Qt::AlignTop);
    // The popover sizes its list for rows of this height (a row and its spacing take 58).
    setMinimumHeight(44);
}

void OutputOverrideRow::setOverride(const AppOutputOverride& override) {
    name_->setText(QString::fromStdString(override.name));
    detail_->setText(detailText(override));
}

// Every count but one takes the plural, zero included: no outputs gives "0 custom outputs", and
// one output of an application that is not running gives "1 custom output · Saved".
QString OutputOverrideRow::detailText(const AppOutputOverride& override) {
    const std::size_t count = override.deviceUIDs.size();
    QString text = QString::number(count) + QStringLiteral(" custom output");
    if (count != 1) text += QLatin1Char('s');
    if (!override.isRunning) text += QStringLiteral(" \u00B7 Saved");
    return text;
}

}  // namespace harlune::ui

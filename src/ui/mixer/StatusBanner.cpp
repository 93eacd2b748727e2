/*
 * Builds a strip of symbol, message and button once, then only swaps their content; the button's
 * one connection looks up the stored action at each click.
 */
#include "ui/mixer/StatusBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/controls/TextButton.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/SymbolView.h"

namespace harlune::ui {

StatusBanner::StatusBanner(QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView({}, 13, warning(HRAppearance::standard))),
      message_(styledLabel({}, HRFont::caption(), PlatformColors::secondaryLabel(), true)),
      button_(new TextButton({}, HRFont::caption())) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button_->setTone(TextButton::Tone::tint);
    // Matches the default content_, which has no button title: a first setContent() with equal
    // content returns before it touches the button.
    button_->hide();
    QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void StatusBanner::setContent(const Content& content, std::function<void()> action) {
    // Stored before the comparison, which can't cover a std::function: equal content may bring a
    // new action, and returning first would leave the button running the old one.
    action_ = std::move(action);
    if (content == content_) return;
    content_ = content;
    symbol_->setSymbol(content.symbol);
    message_->setText(content.text);
    button_->setText(content.buttonTitle.value_or(QString()));
    // A hidden button takes no room in the row, so the message widens into its place.
    button_->setVisible(content.buttonTitle.has_value());
    button_->updateGeometry();
}

void StatusBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PlatformColors::withOpacity(warning(HRAppearanceKey::of(this)), 0.1));
}

}  // namespace harlune::ui

/*
 * Lays out one button per item and paints the highlight behind them, as a parent paints before its
 * children. Clicks and model values both end in select(), which records the old and the new value
 * and sets move_; each paint then works out the highlight from the buttons' geometry and move_'s
 * progress. items_ and buttons_ are filled in the same order and share their indexes.
 */
#include "ui/controls/HRSegment.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/controls/HRSegmentButton.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRMotion.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/ReduceMotion.h"

namespace harlune::ui {

namespace {
constexpr double containerRadius = 9;
constexpr double segmentRadius = 7;
}  // namespace

HRSegment::HRSegment(std::vector<Item> items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), move_(new HRAnimatedValue(this, 1)) {
    setAccessibleName(QStringLiteral("Section"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (const Item& item : items_) {
        auto* button = new HRSegmentButton(item.title, item.symbol, this);
        // Copied so that the lambda holds the number itself and not the loop's reference.
        const int value = item.value;
        connect(button, &QAbstractButton::clicked, this, [this, value] {
            // The selection changes before the signal goes out, so an owner that answers with
            // setSelection(value) finds it already in place.
            select(value, !ReduceMotion::isOn());
            emit selectionChanged(value);
        });
        row->addWidget(button);
        buttons_.push_back(button);
    }
}

void HRSegment::setSelection(int selection) {
    select(selection, false);
}

void HRSegment::select(int value, bool animated) {
    // The model echoing a click back must not cut the highlight's move short.
    if (selection_ == value) return;
    previous_ = selection_;
    selection_ = value;
    // A value that no item has deselects every button.
    for (std::size_t i = 0; i < items_.size(); ++i) buttons_[i]->setSelected(items_[i].value == value);
    // Only a highlight that exists on both ends moves; otherwise it appears in place.
    if (animated && frameOf(previous_) && frameOf(selection_)) {
        // Progress 0 is the previous item's frame, so the move starts there. The first selection
        // has no previous value and takes the other branch.
        move_->jumpTo(0);
        move_->animateTo(1, HRMotion::easeOut(std::chrono::milliseconds(180)));
    } else {
        move_->jumpTo(1);
    }
    update();
}

std::optional<QRectF> HRSegment::frameOf(std::optional<int> value) const {
    if (!value) return std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A child's geometry is in this widget's coordinates, so paintEvent() can use it directly.
        // If items share a value, the first one is used.
        if (items_[i].value == *value) return QRectF(buttons_[i]->geometry());
    }
    return std::nullopt;
}

std::optional<QRectF> HRSegment::highlightFrame() const {
    const auto to = frameOf(selection_);
    if (!to) return std::nullopt;
    // Without a previous frame both ends are the same, and the result is the selected frame at any
    // progress.
    const auto from = frameOf(previous_).value_or(*to);
    const double t = move_->value();
    // Position and size move together: from x 2, width 58 to x 62, width 70, progress 0.5 gives x
    // 32, width 64.
    return QRectF(from.topLeft() + (to->topLeft() - from.topLeft()) * t,
                  from.size() + (to->size() - from.size()) * t);
}

void HRSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath container;
    container.addRoundedRect(bounds, containerRadius, containerRadius);
    painter.fillPath(container, PlatformColors::withOpacity(Qt::white, 0.05));
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.06), 0.5));
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), containerRadius, containerRadius);

    if (const auto highlight = highlightFrame()) {
        QPainterPath path;
        path.addRoundedRect(*highlight, segmentRadius, segmentRadius);
        // The gradient is built for the highlight's current frame, so it travels and stretches
        // with it.
        painter.fillPath(path, accentGradient(HRAppearanceKey::of(this), *highlight));
    }
}

}  // namespace harlune::ui

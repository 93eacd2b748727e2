/*
 * Combines a line edit, a magnifying glass and a clear button in one painted capsule. Typing and
 * clear requests go out as signals, and the owner's state comes back through setText(). A clear
 * request leaves the text as it is, so the field empties only when the owner answers with an empty
 * setText(). An event filter on the line edit handles Escape and tracks its focus, because the
 * ring is drawn around the capsule and not by the field.
 */
#include "ui/controls/SearchField.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/design/HRFont.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/SymbolImage.h"
#include "ui/design/SymbolView.h"

namespace harlune::ui {

namespace {

constexpr double symbolPointSize = 10;
constexpr double capsuleRadius = 7;

class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        // Only the size of the box is used here, so its centre does not matter.
        const QRectF box = SymbolImage::box(symbolPointSize, {});
        setFixedSize(box.size().toSize());
        setAccessibleName("Clear search");
        setToolTip("Clear search");
        setCursor(Qt::PointingHandCursor);
        // No click focus: pressing the button with the mouse leaves the caret in the text field.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        focus_.focusIn(*event);
        QAbstractButton::focusInEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor color = PlatformColors::tertiaryLabel();
        SymbolImage::paint(painter, "xmark.circle.fill", QRectF(rect()), isDown() ? PlatformColors::secondaryLabel() : color);
        // Half the width as radius makes the ring follow the round symbol.
        if (focus_.ringVisible(*this)) paintFocusRing(painter, QRectF(rect()), width() / 2.0);
    }

private:
    FocusOrigin focus_;
};

}  // namespace

// The field and the button are created without a parent. Adding them to the row, which is already
// installed on this widget, makes them its children and so gives it their ownership.
SearchField::SearchField(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit()), clear_(new ClearButton()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    row->addWidget(new SymbolView("magnifyingglass", symbolPointSize, PlatformColors::tertiaryLabel()), 0, Qt::AlignVCenter);
    row->addWidget(field_, 0, Qt::AlignVCenter);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    field_->setFrame(false);
    field_->setPlaceholderText("Search apps");
    field_->setAccessibleName("Search apps");
    field_->setFont(HRFont::caption());
    field_->setFixedWidth(120);
    field_->setTextMargins(0, 0, 0, 0);
    QPalette colours = field_->palette();
    // A transparent base lets the capsule painted by paintEvent() show through the field.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, PlatformColors::primaryLabel());
    colours.setColor(QPalette::PlaceholderText, PlatformColors::tertiaryLabel());
    field_->setPalette(colours);
    clear_->hide();
    field_->installEventFilter(this);

    // QLineEdit sends textEdited for the user's edits only, not for its own setText(). That keeps
    // SearchField::setText() silent, and is why both places must set the clear button's
    // visibility.
    QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        emit textEdited(text);
    });
    QObject::connect(clear_, &QAbstractButton::clicked, this, &SearchField::clearRequested);
}

void SearchField::setText(const QString& text) {
    // Setting equal text again would still move the cursor to the end and drop the undo history,
    // which would disturb typing whenever the owner hands back what was just typed.
    if (field_->text() != text) field_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
            fieldFocus_.focusIn(*static_cast<QFocusEvent*>(event));
            // The focus change repaints the field itself; the capsule around it has to be asked
            // separately, here and on FocusOut.
            update();
            break;
        case QEvent::FocusOut: update(); break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !field_->text().isEmpty()) {
                emit clearRequested();
                // Returning true consumes the key, so the Escape that asks for a clear does not
                // also reach the window.
                return true;
            }
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 pen, so the whole stroke falls inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(PlatformColors::withOpacity(Qt::white, 0.06), 0.5));
    painter.setBrush(controlFill(HRAppearanceKey::of(this)));
    painter.drawRoundedRect(shape, capsuleRadius, capsuleRadius);
    if (fieldFocus_.ringVisible(*field_)) paintFocusRing(painter, QRectF(rect()), capsuleRadius);
}

}  // namespace harlune::ui

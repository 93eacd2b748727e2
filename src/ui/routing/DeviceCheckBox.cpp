/*
 * Shows a check box whose tick a click leaves alone: clicked() goes out, nextCheckState() does
 * nothing, and the owner answers through setState(). The text lives in a child DeviceLabel, laid
 * out to the right of the room kept for the indicator, which paintEvent() draws at
 * indicatorRect(). Building the first box also registers the accessibility factory, so assistive
 * actions take the same click() path.
 */
#include "ui/routing/DeviceCheckBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

#include "ui/design/CheckBoxIndicator.h"
#include "ui/design/FocusRing.h"
#include "ui/design/HRAppearanceKey.h"
#include "ui/routing/DeviceLabel.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

namespace {

// Assistive technology toggles the box the way a click does: the editor decides the result.
class AccessibleDeviceCheckBox : public QAccessibleWidget {
public:
    explicit AccessibleDeviceCheckBox(DeviceCheckBox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = box()->isChecked();
        return state;
    }

    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }

    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && box()->isEnabled()) box()->click();
    }

private:
    DeviceCheckBox* box() const { return static_cast<DeviceCheckBox*>(widget()); }
};

// Qt offers objects of every class to an installed factory; null means this one does not apply and
// lets Qt go on to the others.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* box = dynamic_cast<DeviceCheckBox*>(object)) return new AccessibleDeviceCheckBox(box);
    return nullptr;
}

constexpr double side = 14;
constexpr double radius = 3.5;
constexpr int spacing = 7;
}  // namespace

DeviceCheckBox::DeviceCheckBox(QWidget* parent) : QCheckBox(parent), label_(new DeviceLabel(this)) {
    // The initialiser of a static local runs once, however many boxes are built. The comma
    // expression supplies a value because installFactory() returns void.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    (void)factoryInstalled;
    // Without this the label would receive the presses made on the name, and they would not reach
    // hitButton().
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    // 14 + 7 = 21 pixels on the left, clear of the indicator, which ends at 14.5.
    row->setContentsMargins(static_cast<int>(side) + spacing, 0, 0, 0);
    row->addWidget(label_);
    // The editors size their lists for rows of this height (a row and its spacing take 38).
    setMinimumHeight(26);
}

void DeviceCheckBox::setState(const AudioDeviceInfo& device, bool outputEnabled, bool ticked, bool clickable) {
    device_ = device;
    label_->setDevice(device, outputEnabled);
    setAccessibleName(shortDeviceName(device));
    setAccessibleDescription(outputEnabled ? QString() : QStringLiteral("Disabled"));
    {
        const QSignalBlocker blocker(this);
        setChecked(ticked);
    }
    setEnabled(clickable);
    // An unchanged tick and enabled state cause no repaint of their own, yet a new name can move
    // the indicator.
    update();
}

// QCheckBox would measure its own text, but the name is in the child label, so the layout is asked
// instead.
QSize DeviceCheckBox::sizeHint() const {
    return layout()->totalSizeHint();
}

QSize DeviceCheckBox::minimumSizeHint() const {
    return layout()->totalMinimumSize();
}

QRectF DeviceCheckBox::indicatorRect() const {
    const QLabel* name = label_->name();
    const double middle = name->mapTo(this, QPoint(0, 0)).y() + QFontMetricsF(name->font()).height() / 2;
    return QRectF(0.5, middle - side / 2, side, side);
}

bool DeviceCheckBox::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void DeviceCheckBox::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QCheckBox::focusInEvent(event);
}

void DeviceCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = indicatorRect();
    paintCheckBoxIndicator(painter, box, isChecked(), isEnabled(), HRAppearanceKey::of(this));
    if (focus_.ringVisible(*this)) paintFocusRing(painter, box.adjusted(-3, -3, 3, 3), radius + 2);
}

}  // namespace harlune::ui

/*
 * Lays out a device's short name and a fixed "Disabled" note in one row; setDevice() refills the
 * name and shows or hides the note.
 */
#include "ui/routing/DeviceLabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/design/PlatformColors.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/TextStyle.h"
#include "ui/routing/ShortDeviceName.h"

namespace harlune::ui {

DeviceLabel::DeviceLabel(QWidget* parent)
    : QWidget(parent), name_(styledLabel({}, TextStyle::body(), PlatformColors::primaryLabel(), true, this)),
      disabledNote_(styledLabel(QStringLiteral("Disabled"), TextStyle::caption(), PlatformColors::secondaryLabel(), false, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes the note to the trailing edge.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(disabledNote_, 0, Qt::AlignVCenter);
}

void DeviceLabel::setDevice(const AudioDeviceInfo& device, bool enabled) {
    name_->setText(shortDeviceName(device));
    // A hidden widget takes no room in the layout, so an enabled device's name can use that width.
    disabledNote_->setVisible(!enabled);
}

}  // namespace harlune::ui

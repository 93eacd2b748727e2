/*
 * Makes the receiver the QObject parent, which deletes the bridge with it.
 */
#include "ui/design/PublishedSignal.h"

namespace harlune::ui {

PublishedSignal::PublishedSignal(QObject* receiver) : QObject(receiver) {}

}  // namespace harlune::ui

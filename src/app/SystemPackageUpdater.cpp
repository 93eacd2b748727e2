/*
 * Answers a check with one modal message box on the stack; exec() holds the caller in a nested
 * event loop until the user closes it.
 */
#include "app/SystemPackageUpdater.h"

#include <QMessageBox>

#include "app/MessageBoxText.h"
#include "app/ShellTexts.h"

namespace harlune::app {

void SystemPackageUpdater::checkForUpdates() {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    setMessageBoxText(box, ShellTexts::updatesTitle, ShellTexts::updatesText);
    box.setDefaultButton(box.addButton(ShellTexts::ok, QMessageBox::AcceptRole));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace harlune::app

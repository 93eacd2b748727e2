#include "app/SystemPackageUpdater.h"

#include <QMessageBox>

#include "app/ShellTexts.h"

namespace harlune::app {

void SystemPackageUpdater::checkForUpdates() {
    QMessageBox box(QMessageBox::Information, ShellTexts::updatesTitle, ShellTexts::updatesText, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace harlune::app

/*
 * Builds a modal box from the version and build strings and a picture of the brand mark, then
 * blocks until the user closes it.
 */
#include "app/AboutBox.h"

#include <QMessageBox>

#include "app/MessageBoxText.h"
#include "app/ShellTexts.h"
#include "services/ApplicationEnvironment.h"
#include "ui/design/HRBrandMark.h"

namespace harlune::app {

void showAboutBox() {
    QMessageBox box;
    setMessageBoxText(box, ShellTexts::aboutTitle,
                      QString::fromUtf8(ShellTexts::aboutText)
                          .arg(QString::fromStdString(appVersion()), QString::fromStdString(appBuild())));
    // The mark is never shown as a window; grab() renders it off screen at 56 by 56.
    ui::HRBrandMark mark;
    mark.resize(56, 56);
    box.setIconPixmap(mark.grab());
    box.setDefaultButton(box.addButton(ShellTexts::ok, QMessageBox::AcceptRole));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace harlune::app

#include "app/AboutBox.h"

#include <QMessageBox>

#include "app/ShellTexts.h"
#include "services/ApplicationEnvironment.h"

namespace harlune::app {

void showAboutBox() {
    QMessageBox box(QMessageBox::NoIcon, ShellTexts::aboutTitle,
                    QString::fromUtf8(ShellTexts::aboutText)
                        .arg(QString::fromStdString(appVersion()), QString::fromStdString(appBuild())),
                    QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

}  // namespace harlune::app

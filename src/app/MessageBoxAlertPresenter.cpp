#include "app/MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/MessageBoxText.h"

namespace harlune::app {

bool MessageBoxAlertPresenter::run(const Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    setMessageBoxText(box, QString::fromStdString(alert.title), QString::fromStdString(alert.text));
    box.setWindowModality(Qt::ApplicationModal);
    // The panel floats above other windows; the alert must not open behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QAbstractButton* first = nullptr;
    QPushButton* defaultButton = nullptr;
    for (const auto& button : alert.buttons) {
        const auto role = first == nullptr ? (button.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole)
                                           : QMessageBox::RejectRole;
        QPushButton* added = box.addButton(QString::fromStdString(button.title), role);
        if (first == nullptr) first = added;
        // Return must never run a destructive action: then the first button that declines is the
        // default, and the destructive one takes a click, or Tab and Space.
        if (defaultButton == nullptr && !button.destructive) defaultButton = added;
    }
    if (defaultButton != nullptr) box.setDefaultButton(defaultButton);
    if (first == nullptr) first = box.addButton(QMessageBox::Ok);
    box.raise();
    box.activateWindow();
    box.exec();
    return box.clickedButton() == first;
}

}  // namespace harlune::app

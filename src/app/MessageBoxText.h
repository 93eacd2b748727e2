#pragma once

#include <QString>

class QMessageBox;

namespace harlune::app {

// Gives a message box its title as the bold message and the text as the informative text below it,
// both shown literally (an error message holding '<' is not markup), and "Harlune" as the window
// title.
void setMessageBoxText(QMessageBox& box, const QString& title, const QString& text);

}  // namespace harlune::app

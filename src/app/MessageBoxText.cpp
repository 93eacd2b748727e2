#include "app/MessageBoxText.h"

#include <QMessageBox>

namespace harlune::app {

namespace {

QString literal(const QString& text) { return text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")); }

}  // namespace

void setMessageBoxText(QMessageBox& box, const QString& title, const QString& text) {
    box.setWindowTitle(QStringLiteral("Harlune"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>%1</b>").arg(literal(title)));
    // The informative label reads markup by itself; a paragraph makes every text read as markup.
    if (!text.isEmpty()) box.setInformativeText(QStringLiteral("<p>%1</p>").arg(literal(text)));
}

}  // namespace harlune::app

#include "app/MessageBoxText.h"

#include <QLabel>
#include <QMessageBox>

namespace harlune::app {

namespace {

// Markup that shows `text` as it stands: its own '<' and '&' escaped, its line breaks and runs of
// spaces kept.
QString literal(const QString& text) {
    return QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>")
        .arg(text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")));
}

// The width the text column keeps at least, in logical pixels: a message box is otherwise only as
// wide as its bold title, which wraps a two-sentence text into a narrow column of short lines.
constexpr int minimumTextWidth = 300;

}  // namespace

void setMessageBoxText(QMessageBox& box, const QString& title, const QString& text) {
    box.setWindowTitle(QStringLiteral("Harlune"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>%1</b>").arg(literal(title)));
    // The informative label reads markup by itself; a paragraph makes every text read as markup.
    if (text.isEmpty()) return;
    box.setInformativeText(QStringLiteral("<p>%1</p>").arg(literal(text)));
    // The label outlives the box's layout, which the box rebuilds when its icon changes. Its text
    // can be selected: a path or a system's message is copied from it.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setMinimumWidth(minimumTextWidth);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

}  // namespace harlune::app

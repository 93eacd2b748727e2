#pragma once

#include <QWidget>

#include "ui/design/FocusOrigin.h"

class QAbstractButton;
class QLineEdit;

namespace harlune::ui {

// The application search of the section bar: a magnifying glass, the text field and, while there
// is text, a button that clears it. Escape in the field asks for the same while there is text, as
// a desktop's search entries do; in an empty field it goes on to the window. The field given by
// the keyboard rings the whole capsule.
class SearchField : public QWidget {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    // From the view's state; never signals.
    void setText(const QString& text);

    QLineEdit* field() const { return field_; }
    QAbstractButton* clearButton() const { return clear_; }

signals:
    // The user typed `text`.
    void textEdited(const QString& text);
    // The user pressed the clear button, or Escape in the field while it had text.
    void clearRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QAbstractButton* clear_;
    FocusOrigin fieldFocus_;
};

}  // namespace harlune::ui

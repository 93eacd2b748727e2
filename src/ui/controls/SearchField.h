#pragma once

#include <QWidget>

class QAbstractButton;
class QLineEdit;

namespace harlune::ui {

// The application search of the section bar: a magnifying glass, the text field and, while there
// is text, a button that clears it.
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
    // The user pressed the clear button.
    void clearRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
    QAbstractButton* clear_;
};

}  // namespace harlune::ui

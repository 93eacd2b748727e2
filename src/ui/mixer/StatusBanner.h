#pragma once

#include <functional>
#include <optional>

#include <QWidget>

class QLabel;

namespace harlune::ui {

class SymbolView;
class TextButton;

// A full-width amber strip with a symbol, a message and optionally one button: the panel's banner
// for a short-lived error, a degraded mixer and the driver.
class StatusBanner : public QWidget {
public:
    struct Content {
        QString symbol;
        QString text;
        std::optional<QString> buttonTitle;
        bool operator==(const Content&) const = default;
    };

    explicit StatusBanner(QWidget* parent = nullptr);

    // `action` runs when the button is pressed.
    void setContent(const Content& content, std::function<void()> action = {});
    const Content& content() const { return content_; }

    SymbolView* symbol() const { return symbol_; }
    QLabel* message() const { return message_; }
    TextButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
    std::function<void()> action_;
    SymbolView* symbol_;
    QLabel* message_;
    TextButton* button_;
};

}  // namespace harlune::ui

#pragma once

#include <QColor>
#include <QWidget>

namespace harlune::ui {

// A filled circle with a symbol in its middle: the badge above the panel's prompts and empty
// states. Decoration only, hidden from assistive technology.
class SymbolBadge : public QWidget {
public:
    struct Look {
        int diameter;
        QColor fill;
        QString symbol;
        double symbolPointSize;
        QColor symbolColor;
    };

    explicit SymbolBadge(Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

}  // namespace harlune::ui

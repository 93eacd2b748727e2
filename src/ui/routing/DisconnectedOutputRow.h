#pragma once

#include <QWidget>

namespace harlune::ui {

class BorderedButton;

// A chosen output of a custom route that matches no device any more: "Disconnected output" and
// "Remove", which is disabled while it is the route's only output.
class DisconnectedOutputRow : public QWidget {
public:
    explicit DisconnectedOutputRow(QWidget* parent = nullptr);

    void setRemovable(bool removable);
    BorderedButton* removeButton() const { return remove_; }

private:
    BorderedButton* remove_;
};

}  // namespace harlune::ui

#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace harlune::ui {

// The scrolling list of a routing popover: rows stacked from the top with `spacing` between them
// and `verticalPadding` above and below, on no background of its own. It scrolls vertically only,
// showing its scroll bar while the rows do not fit; its owner sets its height.
class RoutingScrollArea : public QScrollArea {
public:
    RoutingScrollArea(int spacing, int verticalPadding, QWidget* parent = nullptr);

    // Where the rows go; a stretch after them keeps them at the top.
    QVBoxLayout* rows() const { return rows_; }

private:
    QVBoxLayout* rows_;
};

}  // namespace harlune::ui

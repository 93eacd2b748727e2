#pragma once

#include <QStackedWidget>

namespace harlune::ui {

// A stack of pages that asks for the room of the page it shows, not of its largest page: a hidden
// page takes no part in the size of the view around it. So the room a stack must keep follows
// what is on screen (a list that scrolls needs little; an empty state with its picture needs more).
class CurrentPageStack : public QStackedWidget {
public:
    explicit CurrentPageStack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

}  // namespace harlune::ui

#pragma once

#include <optional>
#include <vector>

#include <QWidget>

namespace harlune::ui {

class HRAnimatedValue;
class HRSegmentButton;

// A segmented switch (the panel's Apps/Devices tabs). Each item is identified by its value; the
// accent-gradient highlight sits behind the item whose value equals the selection, and moves
// between items when the selection changes by a click.
class HRSegment : public QWidget {
    Q_OBJECT

public:
    struct Item {
        int value;
        QString title;
        QString symbol;
    };

    explicit HRSegment(std::vector<Item> items, QWidget* parent = nullptr);

    // From the model: shows `selection` without animation; the value already selected changes
    // nothing (a moving highlight keeps moving). A value that matches no item shows no highlight.
    void setSelection(int selection);
    std::optional<int> selection() const { return selection_; }
    // The highlight's frame now (it moves while animating); none when no item is selected.
    std::optional<QRectF> highlightFrame() const;
    HRSegmentButton* segment(std::size_t index) const { return buttons_.at(index); }

signals:
    // A click chose this value.
    void selectionChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void select(int value, bool animated);
    std::optional<QRectF> frameOf(std::optional<int> value) const;

    std::vector<Item> items_;
    std::vector<HRSegmentButton*> buttons_;
    std::optional<int> selection_;
    std::optional<int> previous_;  // where a moving highlight comes from
    HRAnimatedValue* move_;         // 0 at the previous item, 1 at the selected one
};

}  // namespace harlune::ui

#pragma once

#include <QIcon>
#include <QWidget>

namespace harlune::ui {

// The brand tile of the panel header: a blue-to-teal rounded square with the white "waveform",
// the same in every theme. Fills the square its parent gives it; hidden from accessibility.
class HRBrandMark : public QWidget {
public:
    explicit HRBrandMark(QWidget* parent = nullptr);

    // Corner radius and symbol inset, both 0.2 of the width.
    static double cornerRadius(double width) { return 0.2 * width; }
    static QRectF symbolRect(const QRectF& frame);
    // The tile as the application's icon, at the sizes desktops show window icons in.
    static QIcon applicationIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void paintTile(QPainter& painter, const QRectF& frame);
};

}  // namespace harlune::ui

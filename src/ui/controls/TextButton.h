#pragma once

#include <QAbstractButton>

#include "ui/design/FocusOrigin.h"

namespace harlune::ui {

// A borderless button: its title alone, in the theme's accent colour ("Undo", "Use shared"), its
// tint ("Retry" on a banner) or the primary label colour ("Quit"), with room around it for the
// keyboard-focus ring.
class TextButton : public QAbstractButton {
public:
    enum class Tone { accent, tint, primary };

    TextButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

    void setTone(Tone tone);
    // The tone's colour while enabled, tertiary while disabled.
    QColor foreground() const;

    // Room around the title for the keyboard-focus ring and a clear gap inside it, as the other
    // controls keep around theirs: a ring on the title's own edges would cross its first and last
    // letters. A layout that places the title itself takes it out of its own padding.
    static constexpr int ringRoom = 4;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_ = Tone::accent;
    FocusOrigin focus_;
};

}  // namespace harlune::ui

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include "ui/design/HRAppearance.h"

namespace harlune::gallery {

class AnimationClock;

// One picture of the gallery: a panel background with one row per state of a control, the state's
// name on the left, rendered at every device pixel ratio of the gallery.
struct Sheet {
    QString name;  // the file name without ratio and extension
    std::optional<ui::HRAppearance> theme;
    std::unique_ptr<QWidget> root;
    std::vector<std::pair<QString, QWidget*>> rows;  // state and control
    std::map<qreal, QImage> pictures;                // by device pixel ratio

    QWidget* control(const QString& state) const;
};

// What a sheet's builder adds to it.
class Rows {
public:
    void add(const QString& state, QWidget* control);
    // The sheet's one control with keyboard focus, given as the Tab key gives it once on screen.
    void focus(QWidget* control) { focused_ = control; }

private:
    friend class Gallery;
    std::vector<std::pair<QString, QWidget*>> rows_;
    QWidget* focused_ = nullptr;
};

// Renders every control in every theme and state, for review by eye. Animations run on a clock of
// their own that jumps to their ends, so a picture shows the settled state at once.
class Gallery {
public:
    static constexpr qreal ratios[] = {1, 2};

    Gallery();
    ~Gallery();

    // A sheet of rows on the panel background of `theme`, at least `width` wide.
    void sheet(const QString& name, ui::HRAppearance theme, int width, const std::function<void(Rows&)>& fill);
    // A sheet whose root is built by the caller.
    void add(const QString& name, std::unique_ptr<QWidget> root);

    const std::vector<std::unique_ptr<Sheet>>& sheets() const { return sheets_; }
    const Sheet* find(const QString& name) const;

    // `root` drawn at `ratio`: the image has ratio × its size in pixels, and every widget paints
    // at that ratio, as on a screen of that ratio.
    static QImage render(QWidget& root, qreal ratio);
    struct Written {
        int pictures = 0;
        int failures = 0;
    };
    // Writes each picture as "<name>@<ratio>x.png".
    Written write(const QDir& folder) const;

private:
    void picture(Sheet& sheet, QWidget* focused);

    std::unique_ptr<AnimationClock> clock_;
    std::vector<std::unique_ptr<Sheet>> sheets_;
};

// Keeps `kept` alive as long as `view`: the gallery keeps its sheets until it has written them,
// and the views of a sheet may refer to models made for them.
void keepAlive(QWidget* view, std::shared_ptr<void> kept);

// The design-system controls: every control in every theme and state, the symbols and the status
// item.
void addControlSheets(Gallery& gallery);
// The routing views on a fake routing model: the shared outputs card, its two popovers, and an
// application's route control and editor.
void addRoutingSheets(Gallery& gallery);
// The panel's mixer view at its full size and at its least, in every theme and state, on a fake model.
void addMixerViewSheets(Gallery& gallery);
// The names of the mixer view's states in the gallery.
std::vector<QString> mixerViewStates();
// The mixer view of `size` in the named state and `theme` as the gallery draws it; none for a name
// it does not know.
std::unique_ptr<QWidget> mixerViewSheet(const QString& state, ui::HRAppearance theme, QSize size);
// The application cards and the output devices list on a fake routing model.
void addChannelSheets(Gallery& gallery);

}  // namespace harlune::gallery

#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

namespace harlune {
class AppAudioState;
class MixerRoutingModel;
}  // namespace harlune

namespace harlune::ui {

class AppOutputRouteEditor;
class LabelRowButton;
class RoutingPopover;
class TextButton;

// The bottom line of an application card: a button that says whether the application follows the
// shared outputs or plays to outputs of its own (with a warning sign when something is wrong with
// the route) and opens the route editor, and "Use shared" for a custom route.
class AppOutputRouteControl : public QWidget {
public:
    AppOutputRouteControl(std::shared_ptr<AppAudioState> app, MixerRoutingModel& mixer, QWidget* parent = nullptr);

    // The route popover is open.
    bool isEditing() const;
    // Its editor; null while closed.
    AppOutputRouteEditor* editor() const;

    LabelRowButton* routeButton() const { return routeButton_; }
    TextButton* useSharedButton() const { return useShared_; }

private:
    void refresh();
    void edit();

    std::shared_ptr<AppAudioState> app_;
    MixerRoutingModel& mixer_;
    LabelRowButton* routeButton_;
    TextButton* useShared_;
    QPointer<RoutingPopover> popover_;
};

}  // namespace harlune::ui

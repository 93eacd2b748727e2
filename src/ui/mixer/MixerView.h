#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "devices/AudioDriverStatus.h"
#include "mixer/TakeoverState.h"
#include "ui/design/HRAppearance.h"
#include "ui/mixer/StatusBanner.h"

class QLabel;
class QStackedWidget;

namespace harlune {
class MixerPanelModel;
}

namespace harlune::ui {

class HRIconButton;
class MixerMainContent;
class PinnedStateHolder;
class PromptButton;
class TextButton;

// The whole content of the panel: one rounded card with a header (brand, title, pin and settings
// buttons), a banner for the mixer's short-lived error and, chosen by the mixer's runtime state,
// the main content, a waiting spinner, the capture-permission prompt or the paused view; under it
// a capsule footer with "Preferences" and "Quit". It reads the model's published values and calls
// its operations and the callbacks it was given; of its own it keeps only the section and the
// search text (in the main content).
//
// Tab and Shift+Tab go through the controls in reading order (ReadingOrder.h), from the header over
// the banners, the cards, the section bar and the list, card by card, to the footer and round; the
// order is read at each press, so it follows rows and banners that come and go.
class MixerView : public QWidget {
public:
    struct Actions {
        std::function<void()> onTogglePin;
        std::function<void()> onShowMenu;  // the settings button and "Preferences"
        std::function<void()> onInstallDriver;
        std::function<void()> onOpenPrivacySettings;  // the permission prompt's first button
    };

    // What the state stack shows.
    enum class Page { main, starting, checkingPermission, permissionPrompt, paused };

    // `theme` is the stored theme.
    MixerView(MixerPanelModel& mixer, PinnedStateHolder& pinned, Actions actions, HRAppearance theme,
              QWidget* parent = nullptr);

    void setAppearance(HRAppearance theme);

    // The driver banner's text and button for a driver status and takeover state; none when the
    // driver needs nothing.
    static std::optional<StatusBanner::Content> driverBannerContent(const AudioDriverStatus& driverStatus,
                                                                    const TakeoverState& takeoverState);

    Page page() const;
    MixerMainContent* mainContent() const { return main_; }
    StatusBanner* transientErrorBanner() const { return transientError_; }
    HRIconButton* pinButton() const { return pin_; }
    HRIconButton* settingsButton() const { return settings_; }
    TextButton* preferencesButton() const { return preferences_; }
    TextButton* quitButton() const { return quit_; }
    PromptButton* openPrivacySettingsButton() const { return openPrivacySettings_; }
    QLabel* permissionText() const { return permissionText_; }
    PromptButton* permissionRetryButton() const { return permissionRetry_; }
    PromptButton* resumeButton() const { return resume_; }
    QLabel* pausedText() const { return pausedText_; }

    QSize sizeHint() const override { return {480, 720}; }

protected:
    bool focusNextPrevChild(bool next) override;
    // Tab pressed while the window itself holds the focus (as it does on opening).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeSpinner(const QString& text);
    QWidget* makePermissionPrompt();
    QWidget* makePausedView();
    void refreshState();
    void refreshBanner();

    MixerPanelModel& mixer_;
    PinnedStateHolder& pinned_;
    Actions actions_;
    HRIconButton* pin_ = nullptr;
    HRIconButton* settings_ = nullptr;
    StatusBanner* transientError_;
    // Made by the pages' builders below, so declared before them.
    QLabel* permissionText_ = nullptr;
    PromptButton* openPrivacySettings_ = nullptr;
    PromptButton* permissionRetry_ = nullptr;
    PromptButton* resume_ = nullptr;
    QLabel* pausedText_ = nullptr;
    QStackedWidget* states_;
    MixerMainContent* main_;
    QWidget* starting_;
    QWidget* checkingPermission_;
    QWidget* permissionPrompt_;
    QWidget* paused_;
    TextButton* preferences_;
    TextButton* quit_;
    QPointer<QWidget> filteredWindow_;
};

}  // namespace harlune::ui

#pragma once

#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "devices/AudioDeviceInfo.h"

class QLabel;

namespace harlune {
class MixerRoutingModel;
}

namespace harlune::ui {

class LabelRowButton;
class RoutingPopover;
class SharedOutputEditor;
class OutputOverridesEditor;
class SymbolLabel;
class TextButton;

// The panel's card of the shared outputs: which outputs applications without their own play to
// (chosen in a popover), how many applications use custom outputs (listed in a second popover),
// "Use shared for all" and, after it, the model's message with "Undo". It holds nothing of the
// routing itself, only whether a popover is open.
class SharedOutputRoutingCard : public QWidget {
public:
    // `onManageDevices` switches the panel to its Devices tab.
    SharedOutputRoutingCard(MixerRoutingModel& mixer, std::function<void()> onManageDevices, QWidget* parent = nullptr);

    // The short names of the shared outputs, in order, joined by " · ".
    static QString sharedOutputsSummary(const std::vector<AudioDeviceInfo>& sharedOutputs);

    // The shared-outputs popover is open.
    bool isEditingOutputs() const;
    // The custom-outputs popover is open.
    bool isReviewingOverrides() const;
    // The editors of the open popovers; null while closed.
    SharedOutputEditor* sharedOutputEditor() const;
    OutputOverridesEditor* overridesEditor() const;

    LabelRowButton* sharedOutputsButton() const { return sharedOutputsButton_; }
    QLabel* summary() const { return summary_; }
    QWidget* overridesRow() const { return overridesRow_; }
    LabelRowButton* customAppsButton() const { return customAppsButton_; }
    TextButton* useSharedForAllButton() const { return useSharedForAll_; }
    SymbolLabel* allSharedNote() const { return allSharedNote_; }
    QWidget* undoRow() const { return undoRow_; }
    QLabel* undoMessage() const { return undoMessage_; }
    TextButton* undoButton() const { return undo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSharedOutputs();
    void refreshOverrides();
    void refreshUndo();
    void editOutputs();
    void reviewOverrides();

    MixerRoutingModel& mixer_;
    std::function<void()> onManageDevices_;
    LabelRowButton* sharedOutputsButton_;
    QLabel* summary_;
    QWidget* overridesRow_;
    LabelRowButton* customAppsButton_;
    TextButton* useSharedForAll_;
    SymbolLabel* allSharedNote_;
    QWidget* undoRow_;
    QLabel* undoMessage_;
    TextButton* undo_;
    QPointer<RoutingPopover> outputsPopover_;
    QPointer<RoutingPopover> overridesPopover_;
};

}  // namespace harlune::ui

#pragma once

#include <QWidget>

#include <memory>

#include "ui/mixer/MixerSection.h"
#include "ui/mixer/VUMeterTick.h"

class QLabel;
class QStackedWidget;

namespace harlune {
class AppAudioState;
class MixerPanelModel;
}  // namespace harlune

namespace harlune::ui {

class AppListView;
class HRSegment;
class MasterVolumeCard;
class OutputDevicesView;
class SearchField;
class SharedOutputRoutingCard;
class StatusBanner;

// The mixer view's content while the mixer runs: a banner slot (the mixer view fills it), the
// master card, the shared outputs card, the section bar with the search or the device count, and
// the chosen section: the application list or the output devices. It owns the section and the
// search text, which live as long as the panel. The cards' meters move on `tick`.
class MixerMainContent : public QWidget {
public:
    explicit MixerMainContent(MixerPanelModel& mixer, VUMeterTick& tick = VUMeterTick::shared(), QWidget* parent = nullptr);

    MixerSection section() const { return section_; }
    void setSection(MixerSection section);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    void clearSearch() { setSearchText({}); }
    void showDevices() { setSection(MixerSection::outputs); }

    // "1 device", "0 devices", "3 devices".
    static QString deviceCount(std::size_t count);

    StatusBanner* banner() const { return banner_; }
    MasterVolumeCard* masterCard() const { return masterCard_; }
    SharedOutputRoutingCard* sharedOutputsCard() const { return sharedOutputs_; }
    HRSegment* sections() const { return segment_; }
    // The search field exists only while the apps section lists rows.
    SearchField* searchField() const { return search_; }
    QLabel* deviceCountLabel() const { return deviceCount_; }
    AppListView* appList() const { return appList_; }
    OutputDevicesView* devicesView() const { return devices_; }
    QStackedWidget* sectionContent() const { return content_; }

private:
    QWidget* makeCard(const std::shared_ptr<AppAudioState>& row, VUMeterTick& tick);
    void refreshRows();
    void refreshSectionBar();

    MixerPanelModel& mixer_;
    MixerSection section_ = MixerSection::apps;
    QString searchText_;
    StatusBanner* banner_;
    MasterVolumeCard* masterCard_;
    SharedOutputRoutingCard* sharedOutputs_;
    HRSegment* segment_;
    SearchField* search_;
    QLabel* deviceCount_;
    AppListView* appList_;
    OutputDevicesView* devices_;
    QStackedWidget* content_;
    bool hadRows_ = false;
};

}  // namespace harlune::ui

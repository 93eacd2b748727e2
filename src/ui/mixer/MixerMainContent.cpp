/*
 * Builds the scrolling column shown while the mixer runs and keeps its section bar in step with
 * the chosen section, the search text and the rows and devices the model publishes. Input from the
 * segment and the search field passes through setSection and setSearchText, which drop unchanged
 * values and then refresh what depends on them. refreshRows filters the model's rows into the list
 * and ends in refreshSectionBar, which writes text and visibility back into the controls. section_
 * and searchText_ hold the state, and the controls are set from them.
 */
#include "ui/mixer/MixerMainContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "mixer/MixerPanelModel.h"
#include "pipeline/AppAudioState.h"
#include "ui/controls/HRSegment.h"
#include "ui/controls/SearchField.h"
#include "ui/design/CurrentPageStack.h"
#include "ui/design/Divider.h"
#include "ui/design/HRFont.h"
#include "ui/design/OverflowScrollArea.h"
#include "ui/design/PlatformColors.h"
#include "ui/design/PublishedSignal.h"
#include "ui/design/StyledLabel.h"
#include "ui/design/ViewTransition.h"
#include "ui/mixer/AppChannelView.h"
#include "ui/mixer/AppListView.h"
#include "ui/mixer/MasterVolumeCard.h"
#include "ui/mixer/OutputDevicesView.h"
#include "ui/mixer/StatusBanner.h"
#include "ui/routing/SharedOutputRoutingCard.h"

namespace harlune::ui {

namespace {

// One shared motion for both halves of the cross-fade, so that the page going out and the page
// coming in take the same 180 ms.
const HRMotion& sectionChange() {
    static const HRMotion motion = HRMotion::easeOut(std::chrono::milliseconds(180));
    return motion;
}

// `widget` inside margins of its own.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom) {
    auto* holder = new QWidget();
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(widget);
    return holder;
}

}  // namespace

// The callbacks given to the children capture `this` while later members are still unset:
// showDevices reaches segment_ and content_, so it may run only once construction is over. `tick`
// is captured by reference and must outlive the list, which makes cards as rows arrive.
MixerMainContent::MixerMainContent(MixerPanelModel& mixer, VUMeterTick& tick, QWidget* parent)
    : QWidget(parent),
      mixer_(mixer),
      banner_(new StatusBanner()),
      masterCard_(new MasterVolumeCard(mixer)),
      sharedOutputs_(new SharedOutputRoutingCard(mixer, [this] { showDevices(); })),
      segment_(new HRSegment({{static_cast<int>(MixerSection::apps), "Apps", "rectangle.stack.fill"},
                              {static_cast<int>(MixerSection::outputs), "Devices", "hifispeaker.2.fill"}})),
      search_(new SearchField()),
      deviceCount_(styledLabel({}, HRFont::caption(), PlatformColors::secondaryLabel(), false)),
      appList_(new AppListView([this, &tick](const auto& row) { return makeCard(row, tick); }, [this] { clearSearch(); })),
      devices_(new OutputDevicesView(mixer)),
      content_(new CurrentPageStack()) {
    // The cards above the section keep their size, and the section gives way down to the room it
    // keeps (a whole card, or its whole empty state); what still does not fit (a short panel under
    // banners) scrolls, by the wheel anywhere over it.
    auto* columnView = new QWidget();
    auto* column = new QVBoxLayout(columnView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(banner_);
    column->addWidget(padded(masterCard_, 12, 6, 12, 8));
    column->addWidget(padded(sharedOutputs_, 12, 0, 12, 12));
    auto* bar = new QWidget();
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, 12, 8);
    barRow->setSpacing(8);
    barRow->addWidget(segment_, 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    barRow->addWidget(search_, 0, Qt::AlignVCenter);
    barRow->addWidget(deviceCount_, 0, Qt::AlignVCenter);
    column->addWidget(bar);
    auto* divider = new Divider();
    divider->setOpacity(0.4);
    column->addWidget(divider);
    // The order of these two calls fixes the page indexes that setSection uses: 0 for the
    // applications, 1 for the devices.
    content_->addWidget(appList_);
    content_->addWidget(devices_);
    column->addWidget(content_, 1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new OverflowScrollArea(columnView));
    banner_->hide();

    QObject::connect(segment_, &HRSegment::selectionChanged, this,
                     [this](int value) { setSection(static_cast<MixerSection>(value)); });
    QObject::connect(search_, &SearchField::textEdited, this, [this](const QString& text) { setSearchText(text); });
    QObject::connect(search_, &SearchField::clearRequested, this, [this] { clearSearch(); });
    // hadRows_ remembers whether the last published list had rows, so the text is dropped just on
    // the step from some rows to none. A text set before the first rows arrive is kept.
    PublishedSignal::connect(mixer_.apps, this, [this](const auto& rows) {
        // A search hidden with the last row would go on filtering rows that come later.
        if (hadRows_ && rows.empty()) searchText_.clear();
        hadRows_ = !rows.empty();
        refreshRows();
    });
    PublishedSignal::connect(mixer_.outputDeviceList, this, [this](const auto&) { refreshSectionBar(); });
    segment_->setSelection(static_cast<int>(section_));
}

// The callback holds the row weakly: it does not keep the row alive by itself, and does nothing
// once the row is gone.
QWidget* MixerMainContent::makeCard(const std::shared_ptr<AppAudioState>& row, VUMeterTick& tick) {
    // The list owns pinning: the card only asks, and the row's flag is set here.
    const std::weak_ptr<AppAudioState> pinnedRow = row;
    return new AppChannelView(row, mixer_, [pinnedRow](bool pinned) {
        if (const auto row = pinnedRow.lock()) row->setPinned(pinned);
    }, tick);
}

QString MixerMainContent::deviceCount(std::size_t count) {
    return QString::number(count) + " device" + (count == 1 ? "" : "s");
}

void MixerMainContent::setSection(MixerSection section) {
    if (section == section_) return;
    // Stored before the segment is told, so a selectionChanged that comes back from setSelection
    // finds the same section and stops at the check above.
    section_ = section;
    segment_->setSelection(static_cast<int>(section));
    // The two sections cross-fade: the one left fades out over the one shown.
    if (isVisible()) transitionOut(content_->currentWidget(), sectionChange());
    // The page changes between the two transitions, because each takes the current widget: the old
    // page before this line, the new one after it.
    content_->setCurrentIndex(section == MixerSection::apps ? 0 : 1);
    if (isVisible()) transitionIn(content_->currentWidget(), sectionChange());
    refreshSectionBar();
}

void MixerMainContent::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    refreshRows();
}

void MixerMainContent::refreshRows() {
    appList_->showRows(AppListView::filteredApps(mixer_.apps(), searchText_), searchText_);
    refreshSectionBar();
}

// The search field goes by the model's unfiltered rows: a search that matches nothing leaves it on
// screen, where the text can still be cleared.
void MixerMainContent::refreshSectionBar() {
    search_->setText(searchText_);
    search_->setVisible(section_ == MixerSection::apps && !mixer_.apps().empty());
    deviceCount_->setText(deviceCount(mixer_.outputDeviceList().size()));
    deviceCount_->setVisible(section_ == MixerSection::outputs);
}

}  // namespace harlune::ui

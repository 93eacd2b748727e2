/*
 * Checks the list of applications with a custom route and its buttons for going back to shared
 * outputs and for undo. The editor follows the fake model's properties, and its clicks come back
 * as recorded calls. Rows vanish when the model drops a route, not because of the click itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include "ui/controls/BorderedButton.h"
#include "ui/controls/TextButton.h"
#include "ui/design/SymbolLabel.h"
#include "ui/routing/OutputOverrideRow.h"
#include "ui/routing/OutputOverridesEditor.h"
#include "ui/routing/RoutingScrollArea.h"
#include "ui/support/FakeMixerRoutingModel.h"

using namespace harlune;
using namespace harlune::ui;
using testsupport::FakeMixerRoutingModel;

namespace {

// The last field tells whether the application is running; radio's false is what adds "Saved" to
// its detail line.
const AppOutputOverride music{"org.example.music", "Music", {"usb"}, true};
const AppOutputOverride radio{"org.example.radio", "Radio", {"usb", "phones", "display"}, false};

}  // namespace

TEST(OutputOverridesEditor, ListsEachCustomRouteWithItsOutputsAndSendsItBackToTheSharedOutputs) {
    FakeMixerRoutingModel model;
    model.customOutputOverrides.set({music, radio});
    // The model drops the route at once: the row goes inside its own click.
    model.answer = [&](const std::string& call) {
        if (call == "useSharedOutputs(org.example.radio)") model.customOutputOverrides.set({music});
    };
    OutputOverridesEditor editor(model);
    // Both rows are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(editor.row(music.id) && editor.row(radio.id));
    EXPECT_EQ(editor.row(music.id)->name()->text(), "Music");
    EXPECT_EQ(editor.row(music.id)->detail()->text(), "1 custom output");
    EXPECT_EQ(editor.row(radio.id)->detail()->text(), "3 custom outputs \u00B7 Saved");
    EXPECT_TRUE(editor.emptyNote()->isHidden());
    EXPECT_TRUE(editor.useSharedForAllButton()->isEnabled());
    EXPECT_EQ(editor.useSharedForAllButton()->kind(), BorderedButton::Kind::prominent);

    // A guarded pointer, as this row is deleted during the test; the other one must survive as the
    // same widget.
    QPointer<OutputOverrideRow> stopped = editor.row(radio.id);
    OutputOverrideRow* running = editor.row(music.id);
    stopped->useSharedButton()->click();  // an application that is not running
    EXPECT_EQ(model.calls, std::vector<std::string>{"useSharedOutputs(org.example.radio)"});
    EXPECT_FALSE(editor.row(radio.id));
    EXPECT_EQ(editor.row(music.id), running);
    // The row left inside its own click, so its deletion was postponed and is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(stopped);

    editor.useSharedForAllButton()->click();
    EXPECT_EQ(model.calls.back(), "resetAllToSharedOutputs()");
}

TEST(OutputOverridesEditor, WithoutCustomRoutesItSaysSoAndUseSharedForAllIsDisabled) {
    FakeMixerRoutingModel model;
    OutputOverridesEditor editor(model);
    EXPECT_FALSE(editor.emptyNote()->isHidden());
    EXPECT_EQ(editor.emptyNote()->text(), "All apps use shared outputs");
    EXPECT_EQ(editor.emptyNote()->symbol(), "checkmark.circle");
    EXPECT_FALSE(editor.useSharedForAllButton()->isEnabled());
    // The list keeps this height with no routes, which leaves room for the note.
    EXPECT_EQ(editor.list()->height(), 44);
}

TEST(OutputOverridesEditor, UndoIsOfferedWhileTheModelCanUndo) {
    FakeMixerRoutingModel model;
    OutputOverridesEditor editor(model);
    EXPECT_TRUE(editor.undoButton()->isHidden());
    model.canUndoOutputRouting.set(true);
    EXPECT_FALSE(editor.undoButton()->isHidden());
    // The click only asks the model. The button stays until canUndoOutputRouting turns false.
    editor.undoButton()->click();
    EXPECT_EQ(model.calls, std::vector<std::string>{"undoOutputRouting()"});
    model.canUndoOutputRouting.set(false);
    EXPECT_TRUE(editor.undoButton()->isHidden());
}

TEST(OutputOverridesEditor, TheListIsFiftyEightPerRouteBetween44And280) {
    // Four routes give 4 * 58 = 232. Five would need 290 and are held at 280, and none gives the
    // minimum of 44.
    for (const auto& [count, height] : std::vector<std::pair<std::size_t, int>>{{0, 44}, {1, 58}, {4, 232}, {5, 280}, {9, 280}}) {
        FakeMixerRoutingModel model;
        std::vector<AppOutputOverride> overrides;
        for (std::size_t i = 0; i < count; ++i) overrides.push_back({"org.example.app" + std::to_string(i), "App", {"usb"}, true});
        model.customOutputOverrides.set(overrides);
        OutputOverridesEditor editor(model);
        EXPECT_EQ(editor.list()->height(), height) << count << " routes";
    }
}

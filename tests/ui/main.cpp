#include <gtest/gtest.h>

#include <QApplication>

#include "ui/design/ReduceMotion.h"
#include "ui/support/OwnWindowClient.h"

// The widgets need an application object. Tests never need the user's display (the one that needs
// an X server starts its own and runs this binary again on it): offscreen, whether the environment
// names it or nothing, means offscreen on the three screens the placement tests need (the primary
// one the offscreen platform's usual 800x600 at the origin); CTest's test discovery runs this
// binary without the tests' environment. The desktop's motion setting must not change results.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" HARLUNE_TEST_FIXTURES "/ui/screens.json");
    }
    QApplication application(argc, argv);
    if (argc == 2 && argv[1] == harlune::ui::testsupport::ownWindowClientArgument) {
        return harlune::ui::testsupport::runOwnWindowClient();
    }
    harlune::ui::ReduceMotion::set(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

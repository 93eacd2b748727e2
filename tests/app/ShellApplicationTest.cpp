#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "app/ShellApplication.h"
#include "app/support/ShellWorld.h"

using namespace harlune;
using namespace harlune::app;
using namespace harlune::app::testsupport;

namespace {

class ShellApplicationTest : public ::testing::Test, public ShellWorld {
protected:
    ShellApplicationTest() {
        onTerminate = [this] { shell.terminate(); };
        onReply = [this] { shell.replyToTermination(); };
    }

    ShellApplication shell;
};

// The panel's Quit button asks Qt to quit; the application turns that into the handshake and ends
// the event loop only when the delegate replies.
TEST_F(ShellApplicationTest, QtsOwnQuitRunsTheHandshakeBeforeTheEventLoopEnds) {
    make();
    QTimer virtualTime;  // the delegate's queue is virtual: move it on while the event loop runs
    QObject::connect(&virtualTime, &QTimer::timeout, [this] { loop.advance(platform::seconds(0.25)); });
    virtualTime.start(1);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    EXPECT_EQ(shell.run(*delegate), 0);
    EXPECT_EQ(replies, 1) << "the loop ended on the delegate's reply (the logger never finished: the timer)";
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(Journal(journal.end() - 3, journal.end()), (Journal{"stop", "post deactivate", "logger.shutdown"}));
}

TEST_F(ShellApplicationTest, ASecondCopyEndsBeforeTheEventLoopWithoutLaunching) {
    claim = SingleInstance::Claim::forwarded;
    make();
    EXPECT_EQ(shell.run(*delegate), 0);
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_EQ(mixersMade, 0);
}

}  // namespace

#pragma once

#include <QObject>

class QSocketNotifier;

namespace harlune::app {

class AppDelegate;

// The application as its delegate sees it: runs the delegate's lifecycle around Qt's event loop
// and turns every way of quitting into one termination request, which the delegate answers now or
// later (ShellApplication::replyToTermination). The ways: the status menu's Quit, Qt's own quit
// (the panel's Quit button, the desktop's session ending), SIGTERM, SIGINT and SIGHUP. Signals
// reach the event loop through a pipe the handler writes one byte to, and nothing else. SIGXFSZ is
// caught, and does nothing, from its making on, so that a file at the size limit fails its write instead of ending
// the process. One per process, made after the QApplication, before anything is written.
class ShellApplication final : public QObject {
public:
    ShellApplication();
    ~ShellApplication() override;

    // Launches the delegate and runs the event loop until the delegate lets the application
    // terminate; the exit status, 0.
    int run(AppDelegate& delegate);

    // Asks to terminate: the delegate's handshake decides when.
    void terminate();
    // The delegate's deferred answer: the application terminates now.
    void replyToTermination();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    AppDelegate* delegate_ = nullptr;
    bool running_ = false;
    bool finished_ = false;
    QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace harlune::app

#include "app/ShellApplication.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <QApplication>
#include <QSocketNotifier>

#include "app/AppDelegate.h"

namespace harlune::app {

namespace {

int signalPipe[2] = {-1, -1};

// Async-signal-safe: one write, errno kept.
void onTerminationSignal(int signal) {
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

ShellApplication::ShellApplication() {
    qApp->installEventFilter(this);
    QApplication::setQuitOnLastWindowClosed(false);
    // A file that reaches the size limit the user set (`ulimit -f`) then fails its write with
    // EFBIG, as on a full disk, and its writer ends it cleanly, rather than the kernel ending the
    // program mid-write. Caught rather than ignored, so the programs it starts (the driver's
    // scripts) get the default back at exec.
    struct sigaction fileTooLarge {};
    fileTooLarge.sa_handler = [](int) {};
    fileTooLarge.sa_flags = SA_RESTART;
    sigemptyset(&fileTooLarge.sa_mask);
    ::sigaction(SIGXFSZ, &fileTooLarge, nullptr);
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { terminate(); });
#endif
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            terminate();
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : terminationSignals) ::sigaction(signal, &action, nullptr);
    }
}

ShellApplication::~ShellApplication() {
    if (signalNotifier_ == nullptr) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : terminationSignals) ::sigaction(signal, &action, nullptr);
    delete signalNotifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

int ShellApplication::run(AppDelegate& delegate) {
    delegate_ = &delegate;
    delegate.applicationWillFinishLaunching();
    if (finished_) return 0;
    delegate.applicationDidFinishLaunching();
    if (finished_) return 0;
    running_ = true;
    return QApplication::exec();
}

void ShellApplication::terminate() {
    if (delegate_ == nullptr || finished_) return;
    if (delegate_->applicationShouldTerminate() == AppDelegate::TerminateReply::now) finish();
}

void ShellApplication::replyToTermination() { finish(); }

void ShellApplication::finish() {
    if (finished_) return;
    finished_ = true;
    delegate_->applicationWillTerminate();
    if (running_) QCoreApplication::exit(0);
}

// Qt's own quit (QCoreApplication::quit(), the last window closing, the session ending) would end
// the event loop at once; it becomes a termination request instead.
bool ShellApplication::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit) {
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace harlune::app

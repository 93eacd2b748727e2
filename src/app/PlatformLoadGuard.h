#pragma once

namespace harlune::app {

// Qt ends the process with an abort of its own (status 134) when the windowing platform's plug-in
// cannot be loaded: one that QT_QPA_PLATFORM or -platform names and that is not there, or one that
// fails to start. While a guard lives, that failure instead ends the process at once with one line
// on standard error and status 1, like a missing display; Qt's messages meanwhile are held back,
// and passed on when the guard goes. Made on the main thread around the application's making.
//
// A platform may also load and find no screen (linuxfb without a framebuffer): Qt aborts then at
// the first window. screenFound() tells, before any window or anything else is made.
class PlatformLoadGuard {
public:
    // `argc` and `argv` as the application will be given them, for a platform they name.
    PlatformLoadGuard(int argc, char** argv);
    ~PlatformLoadGuard();
    // Once the application is made: whether the platform has a screen. If not, says so in one line
    // on standard error, and Qt's messages held meanwhile are dropped.
    bool screenFound();
    PlatformLoadGuard(const PlatformLoadGuard&) = delete;
    PlatformLoadGuard& operator=(const PlatformLoadGuard&) = delete;
};

}  // namespace harlune::app

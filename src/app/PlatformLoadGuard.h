#pragma once

namespace harlune::app {

// Qt ends the process with an abort of its own (status 134) when the windowing platform's plug-in
// cannot be loaded: one that QT_QPA_PLATFORM or -platform names and that is not there, or one that
// fails to start. While a guard lives, that failure instead ends the process at once with one line
// on standard error and status 1, like a missing display; Qt's messages meanwhile are held back,
// and passed on when the guard goes. Made on the main thread around the application's making.
class PlatformLoadGuard {
public:
    // `argc` and `argv` as the application will be given them, for a platform they name.
    PlatformLoadGuard(int argc, char** argv);
    ~PlatformLoadGuard();
    PlatformLoadGuard(const PlatformLoadGuard&) = delete;
    PlatformLoadGuard& operator=(const PlatformLoadGuard&) = delete;
};

}  // namespace harlune::app

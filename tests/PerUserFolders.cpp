// Tests never touch the user's own settings, logs or cache: before any test, or CTest's listing of
// them, runs, the per-user folders point into the build. (Set here rather than by CTest, which
// hands a discovered test only the first of several variables.) A test that needs other folders
// sets its own.
#include <cstdlib>

namespace {

const bool perUserFoldersInTheBuild = [] {
    ::setenv("XDG_DATA_HOME", HARLUNE_TEST_HOME "/data", 1);
    ::setenv("XDG_CONFIG_HOME", HARLUNE_TEST_HOME "/config", 1);
    ::setenv("XDG_CACHE_HOME", HARLUNE_TEST_HOME "/cache", 1);
    return true;
}();

}  // namespace

// A user-defaults file: loading whatever bytes sit in it never crashes (a file it cannot read is
// put aside), and a text then stored is read back unchanged from the file, or refused.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/defaults/FileUserDefaults.h"

namespace {

// One folder per process, emptied for every input. Point TMPDIR at a memory file system
// (/dev/shm) when fuzzing: every stored value is synced to disk.
const std::filesystem::path& folder() {
    static const auto path = std::filesystem::temp_directory_path() / ("harlune-fuzz-defaults-" + std::to_string(::getpid()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using harlune::platform::FileUserDefaults;
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / "org.example.plist", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // The input also names a key and a text of its own.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string key = input.substr(0, std::min<std::size_t>(size, 8));
    {
        FileUserDefaults defaults("org.example", folder());
        (void)defaults.value(key);
        if (!defaults.set(key, input)) return 0;
    }
    const FileUserDefaults reloaded("org.example", folder());
    if (reloaded.string(key) != input) std::abort();
    return 0;
}

// The stored application settings: the store restores from whatever bytes it finds, and a
// snapshot it accepts is written as a document that decodes to that same snapshot.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/defaults/InMemoryUserDefaults.h"
#include "services/AppSettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace harlune;
    const platform::DefaultsData bytes(data, data + size);
    if (const auto snapshot = AppSettingsSnapshot::decode(bytes)) {
        const auto written = snapshot->encode();
        if (written && AppSettingsSnapshot::decode(*written) != snapshot) std::abort();
    }
    const auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
    defaults->set(AppSettingsStore::defaultsKey, bytes);
    const AppSettingsStore store(defaults);
    if (const auto stored = defaults->data(AppSettingsStore::defaultsKey); stored && *stored != bytes) {
        // Only an older document is rewritten at restore, as the current version.
        if (AppSettingsSnapshot::decode(*stored) != store.snapshot()) std::abort();
    }
    return 0;
}

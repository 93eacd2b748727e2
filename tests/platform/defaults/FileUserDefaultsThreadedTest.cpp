/*
 * Four threads share one store, each writing 25 keys of its own and reading each back at once. A
 * second store on the same folder, opened after the first is gone, must then find every value on
 * disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/defaults/FileUserDefaults.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::platform;
using harlune::testsupport::TemporaryFolder;

TEST(FileUserDefaultsThreaded, ConcurrentWritersLoseNoValue) {
    TemporaryFolder tmp;
    {
        FileUserDefaults defaults("org.example", tmp.path());
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // The loop changes t while earlier threads still run, so each takes a copy.
            writers.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    const auto key = std::to_string(t) + "." + std::to_string(i);
                    defaults.set(key, key);
                    EXPECT_EQ(defaults.string(key), key);
                }
            });
        }
        // Joined inside the block, before the store they refer to is destroyed.
        for (auto& writer : writers) writer.join();
    }
    FileUserDefaults reloaded("org.example", tmp.path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            const auto key = std::to_string(t) + "." + std::to_string(i);
            EXPECT_EQ(reloaded.string(key), key);
        }
    }
}

#pragma once

#include <string>
#include <vector>

namespace harlune {

// One application with a saved custom route, as the routing views list it. Identified by `id`.
struct AppOutputOverride {
    std::string id;  // the application's persistence key
    std::string name;
    std::vector<std::string> deviceUIDs;  // the saved custom outputs, in saved order
    bool isRunning = false;

    bool operator==(const AppOutputOverride&) const = default;
};

}  // namespace harlune

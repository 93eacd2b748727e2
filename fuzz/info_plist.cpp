// An Info.plist's version and the comparison of versions: reading never crashes, a property list
// that is read stays within the limits (measured here on the tree itself), and the comparison is
// an order (the input's halves compared both ways, each with itself).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mixer/AudioDriverStatusCheck.h"
#include "platform/foundation/PropertyList.h"

namespace {

using namespace harlune::platform;

// The tree's depth and size, walked without recursion.
void checkWithinLimits(plist_t root) {
    struct Node {
        plist_t node;
        int depth;
    };
    std::vector<Node> pending{{root, 1}};
    std::size_t values = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        ++values;
        const auto type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
        if (depth > PropertyListLimits::maxDepth) std::abort();
        if (type == PLIST_ARRAY) {
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) pending.push_back({plist_array_get_item(node, i), depth + 1});
            continue;
        }
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (value == nullptr) break;
            std::free(key);
            ++values;  // the key
            pending.push_back({value, depth + 1});
        }
        std::free(iter);
    }
    if (values > PropertyListLimits::maxValues) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using harlune::AudioDriverInstaller::compareVersions;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto root = parsePropertyList(input, PropertyListFormat::xmlOrBinary)) checkWithinLimits(root.get());
    if (const auto version = harlune::AudioDriverInstaller::infoPlistVersion(input); version && compareVersions(*version, *version) != 0) {
        std::abort();
    }
    const auto a = input.substr(0, size / 2);
    const auto b = input.substr(size / 2);
    if (compareVersions(a, b) != (0 <=> compareVersions(b, a)) || compareVersions(a, a) != 0 || compareVersions(b, b) != 0) std::abort();
    return 0;
}

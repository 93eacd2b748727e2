/*
 * Keeps the faults armed for the simulated audio system and decides which call or I/O cycle gets
 * one. Call faults and answer sizes are matched and counted down in one step under the caller's
 * lock. I/O cycle faults take two: ioCycleFault() hands out a copy, and its take() later counts
 * down an atomic shared with the list.
 */
#include "platform/coreaudio/AudioFaults.h"

#include <algorithm>

namespace harlune::platform {

std::string_view toString(AudioOperation operation) {
    switch (operation) {
    case AudioOperation::propertyDataSize: return "propertyDataSize";
    case AudioOperation::getProperty: return "getProperty";
    case AudioOperation::setProperty: return "setProperty";
    case AudioOperation::hasProperty: return "hasProperty";
    case AudioOperation::addListener: return "addListener";
    case AudioOperation::removeListener: return "removeListener";
    case AudioOperation::createTap: return "createTap";
    case AudioOperation::destroyTap: return "destroyTap";
    case AudioOperation::createAggregate: return "createAggregate";
    case AudioOperation::destroyAggregate: return "destroyAggregate";
    case AudioOperation::createIOProc: return "createIOProc";
    case AudioOperation::startDevice: return "startDevice";
    case AudioOperation::stopDevice: return "stopDevice";
    case AudioOperation::destroyIOProc: return "destroyIOProc";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new operation lacks a name.
    return "unknown";
}

namespace {

// Finds the first rule matching the call, uses up one of its count and drops it when spent.
template <typename Rule>
std::optional<Rule> takeFirst(std::vector<Rule>& rules, AudioOperation operation, AudioObjectID object,
                              std::uint32_t selector) {
    // An unset object or selector matches any, and rules are tried in the order they were added,
    // so a broad early rule hides a narrower later one.
    auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& rule) {
        return rule.operation == operation && (!rule.object || *rule.object == object) &&
               (!rule.selector || *rule.selector == selector);
    });
    if (it == rules.end()) return std::nullopt;
    // Copied first, because the erase below destroys the rule.
    const Rule taken = *it;
    if (it->count && --*it->count <= 0) rules.erase(it);
    return taken;
}

}  // namespace

void AudioFaults::clear() {
    faults_.clear();
    answerSizes_.clear();
    // A copy already handed out holds the counter too, so it can still fire after this.
    ioCycleFaults_.clear();
}

bool ArmedIOCycleFault::take() const {
    int left = remaining->load();
    while (left != 0) {
        // A failed exchange reloads `left` and the loop tests it again. If two cycles both read 1,
        // one stores 0 and wins; the other then sees 0 and gets false.
        if (left < 0 || remaining->compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

void AudioFaults::add(IOCycleFault fault) {
    // -1 stands for unlimited, so a negative count is raised to 0 lest it turn into an endless
    // fault.
    const int count = fault.count ? std::max(*fault.count, 0) : -1;
    ioCycleFaults_.push_back({fault, std::make_shared<std::atomic<int>>(count)});
}

std::optional<ArmedIOCycleFault> AudioFaults::ioCycleFault(AudioObjectID device, IOCycleFaultKind kind) {
    std::erase_if(ioCycleFaults_, [](const ArmedIOCycleFault& armed) { return armed.remaining->load() == 0; });
    for (const auto& armed : ioCycleFaults_) {
        if (armed.fault.device == device && armed.fault.kind == kind) return armed;
    }
    return std::nullopt;
}

std::optional<OSStatus> AudioFaults::take(AudioOperation operation, AudioObjectID object, std::uint32_t selector) {
    const auto taken = takeFirst(faults_, operation, object, selector);
    if (!taken) return std::nullopt;
    return taken->status;
}

std::optional<std::uint32_t> AudioFaults::takeAnswerSize(AudioOperation operation, AudioObjectID object,
                                                         std::uint32_t selector) {
    const auto taken = takeFirst(answerSizes_, operation, object, selector);
    if (!taken) return std::nullopt;
    return taken->bytes;
}

}  // namespace harlune::platform

#include "platform/foundation/ConsoleLog.h"

#include <atomic>
#include <cstdio>

namespace harlune::platform {

namespace {

std::atomic<ConsoleSink*> currentSink{nullptr};

}  // namespace

void ConsoleLog::write(std::string_view line) {
    if (ConsoleSink* sink = currentSink.load()) {
        sink->write(line);
        return;
    }
    // One write per line, so that lines from several threads do not interleave.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

ConsoleSink* ConsoleLog::replaceSink(ConsoleSink* sink) {
    return currentSink.exchange(sink);
}

}  // namespace harlune::platform

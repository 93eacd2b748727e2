// What reaches the upload: the endpoint named in Info.plist (the input's first line) and a
// diagnostics event as JSON (the rest). An endpoint that passes is an https URL with a host and
// nothing more; an event's date and numbers read back as they were written.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/RemoteDiagnosticsEvent.h"
#include "diagnostics/RemoteDiagnosticsService.h"
#include "platform/foundation/Iso8601.h"
#include "platform/http/UrlComponents.h"

namespace {

void checkEndpoint(std::string_view text) {
    const auto endpoint = harlune::RemoteDiagnosticsService::validatedEndpoint(text);
    if (!endpoint) return;
    const auto url = harlune::platform::UrlComponents::parse(*endpoint);
    if (!url || url->scheme != "https" || !url->host || url->host->empty() || url->user || url->password ||
        url->query || url->fragment) {
        std::abort();
    }
}

// A number that is read is one optional sign and digits only, and reads back from its own text.
void checkNumber(std::string_view text) {
    const auto number = harlune::parseDecimalInt64(text);
    if (!number) return;
    const auto digits = text.substr(text.starts_with('+') || text.starts_with('-') ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
    char written[24];
    const auto end = std::to_chars(written, written + sizeof written, *number).ptr;
    if (harlune::parseDecimalInt64(std::string_view(written, std::size_t(end - written))) != number) std::abort();
}

void checkEvent(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return;
    const auto event = harlune::DiagnosticsEvent::fromJson(json);
    if (!event) return;
    if (harlune::platform::parseIso8601(harlune::platform::formatIso8601(event->timestamp)) != event->timestamp) std::abort();
    for (const auto& [key, value] : event->metadata) checkNumber(value);
    if (const auto remote = harlune::RemoteDiagnosticsEvent::from(*event)) (void)remote->toJson().dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    checkEndpoint(input.substr(0, lineEnd));
    checkNumber(input.substr(0, lineEnd));
    if (lineEnd != std::string_view::npos) checkEvent(input.substr(lineEnd + 1));
    return 0;
}

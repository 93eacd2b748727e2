#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harlune::platform {

// A POST of `body` to `url` with `headers` added.
struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool operator==(const HttpRequest&) const = default;
};

// How a request ended: the status of the HTTP response, or none when no response arrived (no
// connection, a certificate that failed verification, the timeout, cancellation, a URL the client
// refuses).
struct HttpResult {
    std::optional<int> status;

    bool operator==(const HttpResult&) const = default;
};

// Cancels one request: its completion still runs, without a status. Cancelling a request that
// already completed, or an empty handle, does nothing. Dropping the handle cancels nothing.
class HttpTask {
public:
    HttpTask() = default;
    explicit HttpTask(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

    void cancel() const {
        if (cancel_) cancel_();
    }

private:
    std::function<void()> cancel_;
};

// Sends requests without blocking the caller.
class HttpClient {
public:
    using Completion = std::function<void(HttpResult)>;

    virtual ~HttpClient() = default;

    // `completion` runs exactly once, never inside post, on a thread of the client's.
    virtual HttpTask post(HttpRequest request, Completion completion) = 0;
};

}  // namespace harlune::platform

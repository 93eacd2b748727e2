#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "platform/dispatch/Executor.h"
#include "platform/http/HttpClient.h"

namespace harlune::platform {

// HttpClient over libcurl, with one worker thread for all its requests. Only HTTPS is spoken; the
// peer's certificate and host name are always verified; redirects are never followed (a 3xx comes
// back as it is); the response body is read and thrown away; no cookies, credentials or cache are
// kept; libcurl never raises signals. A request that takes longer than the timeout, connection and
// TLS handshake included, ends without a status.
class CurlHttpClient final : public HttpClient {
public:
    static constexpr Duration defaultTimeout = std::chrono::seconds(15);

    // `caFile` replaces the system's trusted certificates: only tests give one, for a CA they made.
    explicit CurlHttpClient(Duration timeout = defaultTimeout,
                            std::optional<std::filesystem::path> caFile = std::nullopt);
    // Ends every request still open without a status, then joins the worker thread.
    ~CurlHttpClient() override;

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpTask post(HttpRequest request, Completion completion) override;

private:
    struct Transfer;
    struct Shared;

    std::shared_ptr<Transfer> makeTransfer(HttpRequest request, Completion completion) const;
    void run();

    Duration timeout_;
    std::optional<std::filesystem::path> caFile_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace harlune::platform

/*
 * Drives the remote diagnostics service through the real curl client against a real loopback peer.
 * Two kinds of time meet here: the debounce and retry delays run on a manual loop that moves when
 * a test advances it, while network traffic takes real time on other threads. A test therefore
 * advances the loop to start an upload, waits for the client's completion count, then runs the
 * loop again so the service handles the answer. Results are read from the requests the server
 * recorded and the failure reports in the local log.
 */
#include <gtest/gtest.h>

#include <condition_variable>

#include "diagnostics/DiagnosticsLogger.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "diagnostics/LoopbackHttpsServer.h"
#include "diagnostics/RemoteDiagnosticsService.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/LoopbackPort.h"

using namespace harlune;
using namespace harlune::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr const char* installId = "6BA7B810-9DAD-41D1-80B4-00C04FD430C8";

// The real client, telling the test when an answer has come back (it then waits on the service's
// virtual-time loop).
class AwaitedHttpClient final : public platform::HttpClient {
public:
    explicit AwaitedHttpClient(platform::Duration timeout)
        : client_(timeout, TestCertificates::get() ? std::optional(TestCertificates::get()->caFile) : std::nullopt) {}

    // Counts the request when it is started, then wraps the completion. The service's own
    // completion runs before the count goes up, so once waitForCompletions returns, the service
    // has already been given the result and the loop can be run to handle it.
    platform::HttpTask post(platform::HttpRequest request, Completion completion) override {
        ++posted;
        return client_.post(std::move(request), [this, completion = std::move(completion)](platform::HttpResult result) {
            completion(result);
            std::lock_guard lock(mutex_);
            ++completed_;
            changed_.notify_all();
        });
    }

    // Waits up to `limit` of real time until `count` requests have completed.
    bool waitForCompletions(std::size_t count, std::chrono::seconds limit = 30s) {
        // The count covers the client's whole life, so an answer that arrives before the wait
        // begins is not missed, and a test waiting for a retry asks for 2, not 1.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return completed_ >= count; });
    }

    std::size_t posted = 0;  // only on the loop's thread

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t completed_ = 0;
    platform::CurlHttpClient client_;  // last: joined before the members its completions touch
};

class RemoteDiagnosticsHttpsThreaded : public ::testing::Test {
protected:
    // Stops a test before its body when there are no certificates, so the tests can rely on the
    // client having been given the CA file.
    void SetUp() override { ASSERT_TRUE(TestCertificates::get()) << "the openssl command failed"; }

    // Builds a new client, so its counts begin at zero, and switches consent on, without which
    // nothing is posted. The last argument returns a constant; the retry tests expect a delay of
    // exactly 2.50 s.
    void start(const std::string& url, platform::Duration timeout = platform::CurlHttpClient::defaultTimeout) {
        http = std::make_shared<AwaitedHttpClient>(timeout);
        service = RemoteDiagnosticsService::create(loop, http, store, installId, url,
                                                   RemoteDiagnosticsService::defaultFlushDelay, factory,
                                                   [] { return 0.5; });
        service->setEnabled(true);
    }
    DiagnosticsEvent event(std::string code, DiagnosticsMetadata metadata = {}) {
        return factory.make({DiagnosticsSeverity::error, "audio", std::move(code), "Something failed.", std::move(metadata)});
    }
    // Lets the debounce run out and waits until the upload has been answered and handled.
    void uploadAndWait(std::size_t completions) {
        // Advancing sends the request, but its answer arrives in real time, so the loop must run
        // once more after the wait to handle it.
        loop.advance(2s);
        ASSERT_TRUE(http->waitForCompletions(completions));
        loop.runUntilIdle();
    }
    // A service for `url` uploads one event and the answer is handled.
    void uploadOneEventTo(const std::string& url, platform::Duration timeout = platform::CurlHttpClient::defaultTimeout) {
        start(url, timeout);
        service->enqueue(event("driver_install_failed"));
        uploadAndWait(1);
    }
    // Reads one JSON event per log line and returns just the metadata; a log that was never
    // created counts as no reports. Tests hand their events straight to the service, which does
    // not log them, so these lines are the service's own reports.
    std::vector<DiagnosticsMetadata> failureReports() const {
        std::vector<DiagnosticsMetadata> reports;
        if (!std::filesystem::exists(store->logPath())) return reports;
        for (const auto& line : readLines(store->logPath())) reports.push_back(DiagnosticsEvent::fromJson(nlohmann::json::parse(line))->metadata);
        return reports;
    }

    // Members are destroyed in reverse order, so the service and client are released before the
    // loop and clock, and the folder holding the log goes last.
    TemporaryFolder dir;
    platform::ManualLoop loop;
    // Events are stamped from this clock, which is why the expected upload body contains
    // 2026-03-01T09:15:27Z.
    platform::ManualWallClock wallClock{std::chrono::sys_days(std::chrono::March / 1 / 2026) + 9h + 15min + 27s};
    DiagnosticsEventFactory factory{DiagnosticsAppInfo{"1.4.2", "0042", "org.fenwold.harlune"}, wallClock};
    std::shared_ptr<LocalDiagnosticsStore> store =
        std::make_shared<LocalDiagnosticsStore>(dir.path() / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes);
    std::shared_ptr<AwaitedHttpClient> http;
    std::shared_ptr<RemoteDiagnosticsService> service;
};

}  // namespace

TEST_F(RemoteDiagnosticsHttpsThreaded, AnAcceptedUploadIsOneJsonPostOfTheFilteredBatch) {
    LoopbackHttpsServer server;
    start(server.url());
    auto failed = event("default_output_set_failed", {{"device_id", "73"}, {"status", "-50"}});
    service->enqueue(failed);
    service->enqueue(event("residual_exclusions_updated"));  // stays local
    ::testing::internal::CaptureStdout();
    // Capture is already on at this point because curl writes a response body to standard output
    // when nothing else takes it, and the server sends a body for this check.
    uploadAndWait(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the response body is thrown away";

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/upload");
    EXPECT_EQ(received[0].contentType, "application/json");
    // Comparing parsed JSON ignores key order and spacing. The text shows the filter at work:
    // device_id is gone, "-50" is now a number and build "0042" is "42".
    EXPECT_EQ(nlohmann::json::parse(received[0].body), nlohmann::json::parse(
        R"({"schemaVersion":1,"installIdentifier":")" + std::string(installId) + R"(","events":[)"
        R"({"id":")" + failed.id + R"(","timestamp":"2026-03-01T09:15:27Z","severity":"error",)"
        R"("event":"default_output_set_failed","metadata":{"status":-50},"appVersion":"1.4.2","appBuild":"42"}]})"));
    EXPECT_TRUE(failureReports().empty());
}

TEST_F(RemoteDiagnosticsHttpsThreaded, ARedirectIsNotFollowedAndDiscardsTheBatch) {
    LoopbackHttpsServer server;
    server.answer(302);
    uploadOneEventTo(server.url());
    // Ten virtual minutes leave room for a retry to fall due, so the single request below speaks
    // against a resend as well as a followed redirect.
    loop.advance(10min);

    ASSERT_EQ(server.received().size(), 1u) << "the redirect target is never contacted";
    // A redirect is final: the report carries an outcome and no retry_in_seconds, unlike the one
    // for a 503.
    EXPECT_EQ(failureReports(), (std::vector<DiagnosticsMetadata>{{{"reason", "http:302"}, {"queued_event_count", "1"},
                                                                   {"attempt", "1"}, {"outcome", "discarded"}}}));
}

TEST_F(RemoteDiagnosticsHttpsThreaded, ServiceUnavailableBacksOffAndTheSameBatchIsSentAgain) {
    LoopbackHttpsServer server;
    server.answer(503);
    uploadOneEventTo(server.url());
    EXPECT_EQ(failureReports(), (std::vector<DiagnosticsMetadata>{{{"reason", "http:503"}, {"queued_event_count", "1"},
                                                                   {"attempt", "1"}, {"retry_in_seconds", "2.50"}}}));

    server.answer(200);
    // The delay of 2.50 s counts from when the loop handled the 503. At 2499 ms nothing new may be
    // posted, and one more millisecond must send the retry.
    loop.advance(2499ms);
    EXPECT_EQ(http->posted, 1u);
    loop.advance(1ms);
    ASSERT_TRUE(http->waitForCompletions(2));
    loop.runUntilIdle();
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    // Equal bodies mean the retry carries the same events with the same ids.
    EXPECT_EQ(received[1].body, received[0].body);
    EXPECT_EQ(failureReports().size(), 1u);
}

// The four peers fail at different stages: certificate issuer, certificate address, TCP connection
// and waiting for an answer. The service must report them alike and plan a retry for each.
TEST_F(RemoteDiagnosticsHttpsThreaded, NoVerifiedAnswerIsATransportFailure) {
    enum class Peer { untrustedCertificate, certificateForAnotherAddress, connectionRefused, neverAnswers };
    for (const auto peer : {Peer::untrustedCertificate, Peer::certificateForAnotherAddress, Peer::connectionRefused,
                            Peer::neverAnswers}) {
        SCOPED_TRACE(int(peer));
        // One of the two is filled per pass, and it lives until the pass ends, so the peer is
        // there for the whole upload.
        std::optional<LoopbackHttpsServer> server;
        std::optional<LoopbackPort> port;
        switch (peer) {
            case Peer::untrustedCertificate: server.emplace(LoopbackHttpsServer::Identity::untrusted); break;
            case Peer::certificateForAnotherAddress: server.emplace(LoopbackHttpsServer::Identity::wrongHost); break;
            case Peer::connectionRefused: port.emplace(LoopbackPort::refusing()); break;
            case Peer::neverAnswers: port.emplace(LoopbackPort::silent()); break;
        }
        TemporaryFolder caseDir;
        // A new log per case keeps earlier reports out of the comparison. It has to be set before
        // uploadOneEventTo, which hands store to the service it creates.
        store = std::make_shared<LocalDiagnosticsStore>(caseDir.path() / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes);
        // The silent peer fails by timeout alone, so it gets a short one; the other cases end on
        // their own.
        uploadOneEventTo(server ? server->url() : port->url("https"),
                         peer == Peer::neverAnswers ? platform::Duration(300ms) : platform::CurlHttpClient::defaultTimeout);

        if (server) {
            EXPECT_TRUE(server->received().empty()) << "no request gets past the handshake";
        }
        EXPECT_EQ(failureReports(), (std::vector<DiagnosticsMetadata>{{{"reason", "transport"}, {"queued_event_count", "1"},
                                                                       {"attempt", "1"}, {"retry_in_seconds", "2.50"}}}));
        // Releases the service and client while the peer and caseDir still exist; the next pass
        // builds new ones.
        service.reset();
        http.reset();
    }
}

TEST_F(RemoteDiagnosticsHttpsThreaded, ConsentSwitchedOffCancelsTheUploadWithoutAReport) {
    const auto port = LoopbackPort::silent();
    start(port.url("https"));  // the full 15 s timeout
    service->enqueue(event("driver_install_failed"));
    loop.advance(2s);
    ASSERT_EQ(http->posted, 1u);

    // Measured on the real clock, since the manual loop says nothing about how long the transfer
    // took. A timeout would need 15 s, so finishing within 5 s shows that the cancellation ended
    // it.
    const auto cancelled = std::chrono::steady_clock::now();
    service->setEnabled(false);
    // A cancelled request still completes, which is what makes this wait return.
    ASSERT_TRUE(http->waitForCompletions(1));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 5s) << "cancelled, not timed out";
    // Gives the cancelled result and any retry timer the chance to run before checking that
    // neither left a trace.
    loop.advance(10min);
    EXPECT_TRUE(failureReports().empty());
    EXPECT_EQ(http->posted, 1u) << "nothing requeued";
}

TEST_F(RemoteDiagnosticsHttpsThreaded, WithoutConsentNothingReachesTheServer) {
    LoopbackHttpsServer server;
    start(server.url());
    // Consent goes off before the first event, so this covers events refused from the start rather
    // than an upload cut short.
    service->setEnabled(false);
    for (int n = 0; n < 30; ++n) service->enqueue(event("driver_install_failed"));
    loop.advance(10min);
    // Checked besides the server's list because a request still on its way would not show up there
    // yet.
    EXPECT_EQ(http->posted, 0u);
    EXPECT_TRUE(server.received().empty());
}

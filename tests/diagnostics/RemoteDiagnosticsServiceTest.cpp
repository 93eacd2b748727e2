#include <gtest/gtest.h>

#include "diagnostics/DiagnosticsLogger.h"
#include "diagnostics/DiagnosticsTestSupport.h"
#include "diagnostics/FakeHttpClient.h"
#include "diagnostics/RemoteDiagnosticsService.h"
#include "platform/bundle/BundleInfo.h"
#include "platform/dispatch/ManualLoop.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/foundation/Uuid.h"

using namespace harlune;
using namespace harlune::testsupport;
using namespace std::chrono_literals;
using platform::seconds;

namespace {

constexpr const char* endpoint = "https://diagnostics.example.org/v1/events";
constexpr const char* storedIdentifier = "6BA7B810-9DAD-41D1-80B4-00C04FD430C8";

class RemoteDiagnosticsServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<RemoteDiagnosticsService> makeService(std::optional<std::string> url = endpoint,
                                                          std::string identifier = storedIdentifier) {
        return RemoteDiagnosticsService::create(loop, http, store, identifier, std::move(url),
                                                RemoteDiagnosticsService::defaultFlushDelay, factory,
                                                [this] { return jitter; });
    }

    // An uploadable event whose "count" tells it apart.
    DiagnosticsEvent event(int count, std::string code = "orphan_aggregates_cleared") {
        return factory.make({DiagnosticsSeverity::info, "audio", std::move(code), "Cleared.",
                             {{"count", std::to_string(count)}}});
    }
    void enqueueRange(int from, int to) {
        for (int n = from; n < to; ++n) service->enqueue(event(n));
    }
    // The "count" of every event in request `index`, in order.
    std::vector<int> batchCounts(std::size_t index) const {
        std::vector<int> counts;
        const auto body = http->body(index);
        for (const auto& uploaded : body.at("events")) counts.push_back(uploaded.at("metadata").at("count"));
        return counts;
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> values;
        for (int n = from; n < to; ++n) values.push_back(n);
        return values;
    }
    // The metadata of every "remote_logging_failed" line of the local log, checking the rest of it.
    std::vector<DiagnosticsMetadata> failureReports() const {
        std::vector<DiagnosticsMetadata> reports;
        if (!std::filesystem::exists(store->logPath())) return reports;
        for (const auto& line : readLines(store->logPath())) {
            const auto logged = DiagnosticsEvent::fromJson(nlohmann::json::parse(line));
            if (!logged || logged->event != "remote_logging_failed") continue;
            EXPECT_EQ(logged->severity, DiagnosticsSeverity::warning);
            EXPECT_EQ(logged->subsystem, "diagnostics");
            EXPECT_EQ(logged->message, "Remote diagnostics upload failed.");
            EXPECT_EQ(logged->appVersion, "1.4.2");
            reports.push_back(logged->metadata);
        }
        return reports;
    }

    TemporaryFolder dir;
    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{std::chrono::sys_days(std::chrono::March / 1 / 2026)};
    DiagnosticsEventFactory factory{DiagnosticsAppInfo{"1.4.2", "42", "org.fenwold.harlune"}, wallClock};
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    std::shared_ptr<LocalDiagnosticsStore> store =
        std::make_shared<LocalDiagnosticsStore>(dir.path() / "harlune.log", DiagnosticsLogger::sharedMaxLogBytes);
    double jitter = 0.5;
    std::shared_ptr<RemoteDiagnosticsService> service = makeService();
};

}  // namespace

TEST_F(RemoteDiagnosticsServiceTest, PostsTheFilteredEventsTwoSecondsAfterTheLastEnqueue) {
    service->setEnabled(true);
    service->enqueue(event(1));
    service->enqueue(event(2, "session_started"));
    auto debug = event(3, "session_added");
    debug.severity = DiagnosticsSeverity::debug;
    service->enqueue(debug);
    service->enqueue(event(4, "residual_exclusions_updated"));
    loop.advance(1500ms);
    service->enqueue(event(5));  // re-arms the debounce
    loop.advance(1999ms);
    EXPECT_TRUE(http->calls.empty());

    loop.advance(1ms);
    ASSERT_EQ(http->calls.size(), 1u);
    const auto& request = http->calls[0].request;
    EXPECT_EQ(request.url, endpoint);
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    const auto body = http->body(0);
    EXPECT_EQ(body.size(), 3u);
    EXPECT_EQ(body.at("schemaVersion"), 1);
    EXPECT_EQ(body.at("installIdentifier"), storedIdentifier);
    EXPECT_EQ(batchCounts(0), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(body.at("events")[0].at("timestamp"), "2026-03-01T00:00:00Z");

    http->respond(204);
    loop.advance(10min);
    EXPECT_EQ(http->calls.size(), 1u);
    EXPECT_TRUE(failureReports().empty());
}

TEST_F(RemoteDiagnosticsServiceTest, MoreThan24WaitingEventsStartAnUploadAtOnce) {
    service->setEnabled(true);
    for (int n = 0; n < 24; ++n) EXPECT_FALSE(service->enqueue(event(n)));
    EXPECT_TRUE(service->enqueue(event(24))) << "the 25th asks the writer to let the upload start";
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 1u);
    EXPECT_EQ(batchCounts(0), range(0, 25));

    EXPECT_FALSE(service->enqueue(event(25))) << "waits for the running upload";
    http->respond(200);
    loop.runUntilIdle();
    EXPECT_EQ(http->calls.size(), 1u);
    loop.advance(2s);
    ASSERT_EQ(http->calls.size(), 2u);
    EXPECT_EQ(batchCounts(1), std::vector<int>{25});
}

TEST_F(RemoteDiagnosticsServiceTest, AnUploadThatEndsWithMoreThan24WaitingStartsTheNextAtOnce) {
    service->setEnabled(true);
    enqueueRange(0, 25);
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 1u);
    enqueueRange(25, 50);  // more than 24 arrive during the upload

    http->respond(200);
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 2u) << "no 2 s debounce";
    EXPECT_EQ(batchCounts(1), range(25, 50));
}

TEST_F(RemoteDiagnosticsServiceTest, ServerErrorsBackOffDoublingOnTheMonotonicClockAndAreReported) {
    service->setEnabled(true);
    service->enqueue(event(0));
    loop.advance(2s);
    ASSERT_EQ(http->calls.size(), 1u);

    const std::vector<double> waits{2.5, 4.5, 8.5, 16.5};
    for (std::size_t attempt = 1; attempt <= waits.size(); ++attempt) {
        http->respond(503);
        loop.runUntilIdle();
        if (attempt == 2) {
            // Neither new events nor a wall clock set back a year shorten or stall the back-off.
            wallClock.set(wallClock.now() - std::chrono::days(365));
            for (int n = 1; n <= 30; ++n) EXPECT_FALSE(service->enqueue(event(n)));
        }
        loop.advance(seconds(waits[attempt - 1]) - 1ms);
        EXPECT_EQ(http->calls.size(), attempt) << "attempt " << attempt;
        loop.advance(1ms);
        ASSERT_EQ(http->calls.size(), attempt + 1) << "attempt " << attempt;
    }
    EXPECT_EQ(batchCounts(1), std::vector<int>{0});
    EXPECT_EQ(batchCounts(4), range(0, 31)) << "the failed batch first, then what came meanwhile";

    const auto reports = failureReports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (DiagnosticsMetadata{{"reason", "http:503"}, {"queued_event_count", "1"},
                                               {"attempt", "1"}, {"retry_in_seconds", "2.50"}}));
    EXPECT_EQ(reports[3], (DiagnosticsMetadata{{"reason", "http:503"}, {"queued_event_count", "31"},
                                               {"attempt", "4"}, {"retry_in_seconds", "16.50"}}));

    // Success resets the count: the next failure is attempt 1 again.
    http->respond(200);
    service->enqueue(event(99));
    loop.advance(2s);
    http->respond(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(failureReports().back(), (DiagnosticsMetadata{{"reason", "transport"}, {"queued_event_count", "1"},
                                                            {"attempt", "1"}, {"retry_in_seconds", "2.50"}}));
}

TEST_F(RemoteDiagnosticsServiceTest, BackOffStopsGrowingAt300SecondsForAServerThatStaysDown) {
    jitter = 0.25;
    service->setEnabled(true);
    service->enqueue(event(0));
    loop.advance(2s);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        http->respond(std::nullopt);
        loop.runUntilIdle();
        const double wait = (attempt < 9 ? double(2 << (attempt - 1)) : 300.0) + 0.25;
        loop.advance(seconds(wait) - 1ms);
        ASSERT_EQ(http->calls.size(), std::size_t(attempt)) << "attempt " << attempt;
        loop.advance(1ms);
        ASSERT_EQ(http->calls.size(), std::size_t(attempt) + 1) << "attempt " << attempt;
    }
    const auto reports = failureReports();
    ASSERT_EQ(reports.size(), 1000u);
    EXPECT_EQ(reports[8].at("retry_in_seconds"), "300.25");
    EXPECT_EQ(reports[999].at("attempt"), "1000");
    EXPECT_EQ(reports[999].at("retry_in_seconds"), "300.25");
}

TEST(RemoteLoggingFailureReason, RetryDelayTable) {
    const auto transport = RemoteLoggingFailureReason::transport();
    const std::pair<std::int64_t, double> attempts[] = {
        {-5, 2}, {0, 2}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}, {7, 128}, {8, 256}, {9, 300},
        {10, 300}, {64, 300}, {1000, 300}, {INT64_MAX, 300},
    };
    for (const auto& [attempt, delay] : attempts) EXPECT_EQ(transport.retryDelay(attempt, 0), delay) << attempt;
    EXPECT_EQ(transport.retryDelay(3, 0.5), 8.5);
    EXPECT_EQ(transport.retryDelay(1, -5), 0.0) << "never below zero";

    for (int status : {429, 500, 503, 599}) {
        EXPECT_EQ(RemoteLoggingFailureReason::httpStatus(status).retryDelay(2, 0.1), 4.1) << status;
    }
    for (int status : {100, 204, 301, 302, 400, 401, 404, 428, 430, 499, 600}) {
        EXPECT_EQ(RemoteLoggingFailureReason::httpStatus(status).retryDelay(2, 0.1), std::nullopt) << status;
    }
}

TEST_F(RemoteDiagnosticsServiceTest, ARejectedBatchIsDiscardedAndTheCountReset) {
    service->setEnabled(true);
    service->enqueue(event(0));
    loop.advance(2s);
    http->respond(503);
    loop.advance(2500ms);
    ASSERT_EQ(http->calls.size(), 2u);

    http->respond(400);
    loop.advance(10min);
    EXPECT_EQ(http->calls.size(), 2u) << "no retry";
    ASSERT_EQ(failureReports().size(), 2u);
    EXPECT_EQ(failureReports()[1], (DiagnosticsMetadata{{"reason", "http:400"}, {"queued_event_count", "1"},
                                                        {"attempt", "2"}, {"outcome", "discarded"}}));

    service->enqueue(event(1));
    loop.advance(2s);
    ASSERT_EQ(http->calls.size(), 3u) << "the back-off is cleared too";
    EXPECT_EQ(batchCounts(2), std::vector<int>{1});
    http->respond(503);
    loop.runUntilIdle();
    EXPECT_EQ(failureReports()[2].at("attempt"), "1");
}

TEST_F(RemoteDiagnosticsServiceTest, TheQueueKeepsTheNewest250Events) {
    service->setEnabled(true);
    enqueueRange(0, 25);
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 1u);
    enqueueRange(25, 265);  // 240 while the upload runs
    http->respond(500);
    loop.runUntilIdle();
    // The 25 go back in front of the 240; the 15 oldest of them do not fit.
    enqueueRange(265, 270);  // and 5 more push out 5 more
    loop.advance(2500ms);
    ASSERT_EQ(http->calls.size(), 2u);
    EXPECT_EQ(batchCounts(1), range(20, 270));
}

TEST_F(RemoteDiagnosticsServiceTest, ARequeuedBatchGoesAheadOfEventsThatArrivedDuringTheUpload) {
    service->setEnabled(true);
    service->enqueue(event(0));
    loop.advance(2s);
    enqueueRange(1, 3);
    http->respond(std::nullopt);
    loop.advance(2500ms);
    ASSERT_EQ(http->calls.size(), 2u);
    EXPECT_EQ(batchCounts(1), range(0, 3));
}

TEST_F(RemoteDiagnosticsServiceTest, WithoutConsentOrEndpointNothingIsEverSent) {
    enqueueRange(0, 30);  // consent never given
    loop.advance(10min);

    service->setEnabled(true);
    enqueueRange(0, 3);
    service->setEnabled(false);  // empties the queue and disarms the flush
    service->setEnabled(true);
    loop.advance(10min);

    auto noEndpoint = makeService(std::nullopt);
    noEndpoint->setEnabled(true);
    for (int n = 0; n < 30; ++n) EXPECT_FALSE(noEndpoint->enqueue(event(n)));
    loop.advance(10min);
    EXPECT_TRUE(http->calls.empty());
}

TEST_F(RemoteDiagnosticsServiceTest, ConsentSwitchedOffDuringAnUploadRequeuesAndReportsNothing) {
    service->setEnabled(true);
    enqueueRange(0, 25);
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 1u);

    service->setEnabled(false);
    EXPECT_TRUE(http->calls[0].cancelled);
    service->setEnabled(true);
    service->enqueue(event(25));  // arrives before the cancelled request has reported back
    loop.advance(10min);
    ASSERT_EQ(http->calls.size(), 2u);
    EXPECT_EQ(batchCounts(1), std::vector<int>{25}) << "the voided batch is gone";
    EXPECT_TRUE(failureReports().empty());
}

// A user who switches uploads off and on again starts afresh: the old back-off neither delays the
// next upload nor counts towards the next failure.
TEST_F(RemoteDiagnosticsServiceTest, ConsentSwitchedOffForgetsTheBackOffAndTheFailureCount) {
    service->setEnabled(true);
    service->enqueue(event(0));
    loop.advance(2s);
    for (const double wait : {2.5, 4.5}) {
        http->respond(503);
        loop.advance(seconds(wait));
    }
    http->respond(503);  // the third failure: the next try would be 8.5 s away
    loop.runUntilIdle();
    ASSERT_EQ(http->calls.size(), 3u);

    service->setEnabled(false);
    service->setEnabled(true);
    service->enqueue(event(1));
    loop.advance(2s);
    ASSERT_EQ(http->calls.size(), 4u) << "no back-off left";
    EXPECT_EQ(batchCounts(3), std::vector<int>{1}) << "the failed batch went with the consent";

    http->respond(503);
    loop.runUntilIdle();
    EXPECT_EQ(failureReports().back(), (DiagnosticsMetadata{{"reason", "http:503"}, {"queued_event_count", "1"},
                                                            {"attempt", "1"}, {"retry_in_seconds", "2.50"}}));
}

TEST_F(RemoteDiagnosticsServiceTest, AnInstallIdentifierThatIsNoUuidIsReplacedForTheRun) {
    const std::string lowerCase = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
    EXPECT_EQ(makeService(endpoint, lowerCase)->installIdentifier(), storedIdentifier);
    for (const std::string invalid : {"", "install", "6BA7B810-9DAD-41D1-80B4-00C04FD430C8 "}) {
        const auto replaced = makeService(endpoint, invalid)->installIdentifier();
        EXPECT_TRUE(platform::Uuid::parse(replaced)) << replaced;
        EXPECT_EQ(replaced, platform::Uuid::parse(replaced)->string()) << "canonical upper case";
    }
    EXPECT_NE(makeService(endpoint, "x")->installIdentifier(), makeService(endpoint, "x")->installIdentifier());
}

TEST(RemoteDiagnosticsEndpoint, ValidationTable) {
    const std::pair<const char*, bool> cases[] = {
        {"https://diagnostics.example.org/v1/events", true},
        {"https://diagnostics.example.org", true},
        {"https://127.0.0.1:8443/upload", true},
        {"https://[::1]:8443/upload", true},
        {"https://example.org:/upload", true},
        {"https://example.org/a%20b", true},
        {"http://diagnostics.example.org/v1/events", false},
        {"HTTPS://diagnostics.example.org/v1/events", false},
        {"Https://diagnostics.example.org/v1/events", false},
        {"https:///v1/events", false},
        {"https://", false},
        {"https:diagnostics.example.org", false},
        {"https://user@diagnostics.example.org/", false},
        {"https://user:secret@diagnostics.example.org/", false},
        {"https://:secret@diagnostics.example.org/", false},
        {"https://@diagnostics.example.org/", false},
        {"https://diagnostics.example.org/?key=1", false},
        {"https://diagnostics.example.org/?", false},
        {"https://diagnostics.example.org/#top", false},
        {"https://diagnostics.example.org/#", false},
        {"https://diagnostics.example.org:84a3/", false},
        {"https://diagnostics.example.org:+443/", false},
        {"https://diagnostics.example.org:65536/", false},
        {"https://diagnostics.example.org/v1 events", false},
        {" https://diagnostics.example.org/", false},
        {"https://diagnostics.example.org/\n", false},
        {"https://diagnostics.example.org/\t", false},
        {"https://diagnostics.example.org/a%2", false},
        {"https://diagnostics.example.org\\@evil.example/", false},
        {"https://dïagnostics.example.org/", false},
        {"https://[::1/upload", false},
        {"diagnostics.example.org/v1/events", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(RemoteDiagnosticsService::validatedEndpoint(text), valid ? std::optional<std::string>(text) : std::nullopt)
            << '"' << text << '"';
    }
}

TEST(RemoteDiagnosticsEndpoint, ComesFromTheMainBundlesInfoPlist) {
    TemporaryFolder dir;
    const auto plist = [&](const std::string& value) {
        writeFile(dir.path() / "Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  R"(<key>HarluneDiagnosticsEndpoint</key>)" + value + "</dict></plist>");
        platform::BundleInfo::replaceMain(std::make_shared<platform::BundleInfo>(dir.path()));
    };
    plist("<string>https://diagnostics.example.org/v1/events</string>");
    EXPECT_EQ(RemoteDiagnosticsService::configuredEndpoint(), "https://diagnostics.example.org/v1/events");
    plist("<string>http://diagnostics.example.org/v1/events</string>");
    EXPECT_EQ(RemoteDiagnosticsService::configuredEndpoint(), std::nullopt);
    plist("<integer>443</integer>");
    EXPECT_EQ(RemoteDiagnosticsService::configuredEndpoint(), std::nullopt);
    platform::BundleInfo::replaceMain(nullptr);
}

TEST_F(RemoteDiagnosticsServiceTest, TheLoggersWriterLetsAnUploadStartAtThe25thEventOfABatch) {
    auto logger = DiagnosticsLogger::create(loop, store, service, DiagnosticsLogger::sharedDrainDelay, factory);
    logger->setRemoteLoggingEnabled(true);
    for (int n = 0; n < 30; ++n) {
        logger->record({DiagnosticsSeverity::info, "audio", "orphan_aggregates_cleared", "Cleared.",
                        {{"count", std::to_string(n)}}});
    }
    loop.advance(DiagnosticsLogger::sharedDrainDelay);
    ASSERT_EQ(http->calls.size(), 1u);
    EXPECT_EQ(batchCounts(0), range(0, 25));
    EXPECT_EQ(loggedEvents(store->logPath()).size(), 30u);

    http->respond(200);
    loop.advance(2s);
    ASSERT_EQ(http->calls.size(), 2u);
    EXPECT_EQ(batchCounts(1), range(25, 30));
}

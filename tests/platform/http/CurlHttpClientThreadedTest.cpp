#include <gtest/gtest.h>

#include <future>

#include "platform/http/CurlHttpClient.h"
#include "platform/http/LoopbackPort.h"

using namespace harlune::platform;
using harlune::testsupport::LoopbackPort;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    std::promise<HttpResult> promise;
    std::future<HttpResult> future = promise.get_future();

    HttpClient::Completion completion() {
        return [this](HttpResult result) { promise.set_value(result); };
    }
};

}  // namespace

TEST(CurlHttpClientThreaded, SpeaksNothingButHttps) {
    const auto port = LoopbackPort::silent();
    CurlHttpClient client;
    for (const std::string& url : {port.url("http"), "ftp://127.0.0.1:" + std::to_string(port.port()) + "/",
                                   std::string("file:///etc/hostname"), std::string("not a url")}) {
        Outcome outcome;
        client.post({url, {{"Content-Type", "application/json"}}, "{}"}, outcome.completion());
        ASSERT_EQ(outcome.future.wait_for(10s), std::future_status::ready) << url;
        EXPECT_EQ(outcome.future.get(), HttpResult{}) << url;
    }
    EXPECT_FALSE(port.hasWaitingConnection()) << "not even a connection was made";
}

TEST(CurlHttpClientThreaded, CancellingEndsARequestAtOnceWithoutAStatus) {
    const auto port = LoopbackPort::silent();
    CurlHttpClient client;  // 15 s timeout
    Outcome outcome;
    const auto task = client.post({port.url("https"), {}, "{}"}, outcome.completion());
    EXPECT_EQ(outcome.future.wait_for(200ms), std::future_status::timeout) << "the server never answers";
    EXPECT_TRUE(port.hasWaitingConnection());

    task.cancel();
    ASSERT_EQ(outcome.future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.future.get(), HttpResult{});
    task.cancel();  // after completion: nothing happens
}

TEST(CurlHttpClientThreaded, TheTimeoutCoversTheWholeRequestAndDestructionEndsWhatIsOpen) {
    const auto port = LoopbackPort::silent();
    Outcome timedOut;
    Outcome open;
    {
        CurlHttpClient shortTimeout(300ms);
        const auto start = std::chrono::steady_clock::now();
        shortTimeout.post({port.url("https"), {}, "{}"}, timedOut.completion());
        ASSERT_EQ(timedOut.future.wait_for(10s), std::future_status::ready);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        EXPECT_EQ(timedOut.future.get(), HttpResult{});

        CurlHttpClient client;
        client.post({port.url("https"), {}, "{}"}, open.completion());
    }
    ASSERT_EQ(open.future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(open.future.get(), HttpResult{});
}

#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

#include "platform/http/HttpClient.h"

namespace harlune::testsupport {

// An HTTP client whose requests stay open until the test answers them, oldest first. Cancelling a
// request completes it at once without a status, as the real client does.
class FakeHttpClient final : public platform::HttpClient {
public:
    struct Call {
        platform::HttpRequest request;
        Completion completion;  // empty once completed
        bool cancelled = false;
    };

    platform::HttpTask post(platform::HttpRequest request, Completion completion) override {
        const std::size_t index = calls.size();
        calls.push_back({std::move(request), std::move(completion)});
        return platform::HttpTask([this, index] {
            if (!calls[index].completion) return;
            calls[index].cancelled = true;
            complete(index, {});
        });
    }

    // Requests not yet answered.
    std::size_t openCount() const {
        std::size_t open = 0;
        for (const auto& call : calls) open += call.completion ? 1 : 0;
        return open;
    }
    // Answers the oldest open request with `status`, or without one (a transport failure).
    void respond(std::optional<int> status) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].completion) return complete(i, {status});
        }
        throw std::logic_error("no open request");
    }
    // The parsed body of request `index`.
    nlohmann::json body(std::size_t index) const { return nlohmann::json::parse(calls.at(index).request.body); }

    std::vector<Call> calls;

private:
    void complete(std::size_t index, platform::HttpResult result) {
        auto completion = std::move(calls[index].completion);
        calls[index].completion = nullptr;
        completion(result);
    }
};

}  // namespace harlune::testsupport

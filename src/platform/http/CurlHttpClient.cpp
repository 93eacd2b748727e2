/*
 * Sends HTTPS POST requests through one libcurl multi handle that a single worker thread drives.
 * post builds a Transfer on the caller's thread, queues it under the mutex and wakes the worker;
 * run adds it to the multi handle, waits for the network and hands the outcome to the completion.
 * Cancelling only sets a flag and wakes the worker, so completions run on that thread alone. A
 * request that could not be set up takes the same path and ends there without a status.
 */
#include "platform/http/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace harlune::platform {

namespace {

// libcurl's global set-up must happen once, before any handle is made.
void initialiseCurlOnce() {
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)initialised;
}

// libcurl would write the body to standard output without a write function.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

// One request from post() until its completion has run.
struct CurlHttpClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // libcurl is given a pointer to these bytes, not a copy, so they must stay unchanged until the
    // easy handle is done with them.
    std::string body;
    Completion completion;
    // False when the request could not be set up: it then ends without a status.
    bool configured = false;
    // Set from whichever thread cancels, read by the worker.
    std::atomic<bool> cancelled{false};

    // The easy handle goes first because it still points to the header list.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    // The completion is moved out before it is called, so a second finish does nothing and
    // whatever it captured is released on return.
    void finish(HttpResult result) {
        auto done = std::move(completion);
        completion = nullptr;
        if (done) done(result);
    }
};

// What the worker thread shares with post(), the destructor and the task handles.
struct CurlHttpClient::Shared {
    CURLM* multi = curl_multi_init();
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<Transfer>> incoming;  // under mutex
    bool stopping = false;                            // under mutex

    ~Shared() {
        if (multi) curl_multi_cleanup(multi);
    }

    // Wakes the worker whether it waits for work or for the network.
    void notify() {
        std::lock_guard lock(mutex);
        wake.notify_one();
        // A wakeup sent while nobody polls is remembered: the next curl_multi_poll returns at
        // once, so no notice is lost between two rounds of run.
        if (multi) curl_multi_wakeup(multi);
    }
};

CurlHttpClient::CurlHttpClient(Duration timeout, std::optional<std::filesystem::path> caFile)
    : timeout_(timeout), caFile_(std::move(caFile)), shared_((initialiseCurlOnce(), std::make_shared<Shared>())) {
    // Started last, since run uses shared_ from its first step.
    worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->notify();
    // Waits until run has finished every remaining request, so the client must not be destroyed
    // from inside a completion, which runs on the thread being joined.
    worker_.join();
}

std::shared_ptr<CurlHttpClient::Transfer> CurlHttpClient::makeTransfer(HttpRequest request,
                                                                       Completion completion) const {
    auto transfer = std::make_shared<Transfer>();
    transfer->completion = std::move(completion);
    transfer->body = std::move(request.body);
    transfer->easy = curl_easy_init();
    // Every early return leaves `configured` false; the transfer is still queued, and run ends it
    // without a status.
    if (!transfer->easy) return transfer;

    // Without "Expect:", libcurl holds back a larger body for a second waiting for "100 Continue".
    request.headers.emplace_back("Expect", "");
    for (const auto& [name, value] : request.headers) {
        // To libcurl, "Name:" with nothing after it means leaving that header out, which is how
        // the empty "Expect" above works.
        const std::string line = value.empty() ? name + ":" : name + ": " + value;
        // A failed append returns null and leaves the old list intact, so the list is replaced
        // only on success and the destructor can still free it.
        curl_slist* extended = curl_slist_append(transfer->headers, line.c_str());
        if (!extended) return transfer;
        transfer->headers = extended;
    }

    // At least 1 ms, because libcurl takes 0 as no timeout at all.
    const long timeoutMs = std::max<long>(
        1, long(std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count()));
    CURL* easy = transfer->easy;
    // The chain stops at the first option refused, so a request never goes out with only some of
    // these settings. libcurl copies the URL, which may therefore die with `request`; the body and
    // header list are not copied and live in the Transfer.
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->body.size())) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discardBody) == CURLE_OK;
    if (ok && caFile_) ok = curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_->c_str()) == CURLE_OK;
    transfer->configured = ok;
    return transfer;
}

HttpTask CurlHttpClient::post(HttpRequest request, Completion completion) {
    auto transfer = makeTransfer(std::move(request), std::move(completion));
    {
        std::lock_guard lock(shared_->mutex);
        shared_->incoming.push_back(transfer);
    }
    shared_->notify();
    // Weak pointers keep a forgotten handle from holding the request or the shared state alive;
    // once either is gone, cancelling does nothing.
    return HttpTask([weakTransfer = std::weak_ptr(transfer), weakShared = std::weak_ptr(shared_)] {
        auto transfer = weakTransfer.lock();
        auto shared = weakShared.lock();
        if (!transfer || !shared) return;
        transfer->cancelled.store(true);
        shared->notify();
    });
}

void CurlHttpClient::run() {
    std::map<CURL*, std::shared_ptr<Transfer>> active;
    // Takes its own reference first, as erasing drops the map's. The completion runs last and
    // without the mutex, so it may call post.
    auto end = [&](std::map<CURL*, std::shared_ptr<Transfer>>::iterator it, HttpResult result) {
        auto transfer = it->second;
        curl_multi_remove_handle(shared_->multi, transfer->easy);
        active.erase(it);
        transfer->finish(result);
    };

    while (true) {
        std::vector<std::shared_ptr<Transfer>> arrived;
        {
            std::unique_lock lock(shared_->mutex);
            // Sleeps here only while nothing is active; with requests under way the condition
            // holds at once and the waiting is done in curl_multi_poll.
            shared_->wake.wait(lock, [&] { return shared_->stopping || !shared_->incoming.empty() || !active.empty(); });
            if (shared_->stopping) break;
            arrived.swap(shared_->incoming);
        }
        for (auto& transfer : arrived) {
            if (!transfer->configured || transfer->cancelled.load() || !shared_->multi ||
                curl_multi_add_handle(shared_->multi, transfer->easy) != CURLM_OK) {
                transfer->finish({});
                continue;
            }
            active.emplace(transfer->easy, transfer);
        }
        for (auto it = active.begin(); it != active.end();) {
            // Taken before end erases `it` and makes it invalid.
            auto next = std::next(it);
            if (it->second->cancelled.load()) end(it, {});
            it = next;
        }

        int running = 0;
        curl_multi_perform(shared_->multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(shared_->multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto it = active.find(message->easy_handle);
            if (it == active.end()) continue;
            HttpResult result;
            long status = 0;
            // Any response that arrives whole counts, so a 404 ends with status 404, while a
            // timeout gives none even if headers had come. The message is read before end, because
            // removing the handle invalidates it.
            if (message->data.result == CURLE_OK &&
                curl_easy_getinfo(it->second->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
                result.status = int(status);
            }
            end(it, result);
        }
        // Returns early on network activity or a wakeup; otherwise the loop goes round after a
        // second.
        if (!active.empty()) curl_multi_poll(shared_->multi, nullptr, 0, 1000, nullptr);
    }

    while (!active.empty()) end(active.begin(), {});
    // Requests queued but never picked up are still owed their completion; they are swapped out so
    // that it runs without the mutex.
    std::vector<std::shared_ptr<Transfer>> unstarted;
    {
        std::lock_guard lock(shared_->mutex);
        unstarted.swap(shared_->incoming);
    }
    for (auto& transfer : unstarted) transfer->finish({});
}

}  // namespace harlune::platform

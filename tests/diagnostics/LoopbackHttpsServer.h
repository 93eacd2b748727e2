#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace harlune::testsupport {

// Certificates made once per test run with the openssl command: a CA, a server certificate for
// 127.0.0.1 signed by it, one signed by it for another address, and a self-signed one for 127.0.0.1.
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path trustedCert, trustedKey;
    std::filesystem::path wrongHostCert, wrongHostKey;
    std::filesystem::path untrustedCert, untrustedKey;

    // None when the openssl command failed.
    static const std::optional<TestCertificates>& get();
};

// An HTTPS server on 127.0.0.1 for the length of a test. POST /upload answers the status set with
// `answer`; a 3xx points its Location at /elsewhere, which records any request it gets.
class LoopbackHttpsServer {
public:
    enum class Identity { trusted, wrongHost, untrusted };

    struct Received {
        std::string method;
        std::string path;
        std::string contentType;
        std::string body;
    };

    explicit LoopbackHttpsServer(Identity identity = Identity::trusted);
    ~LoopbackHttpsServer();

    std::string url(const std::string& path = "/upload") const;
    void answer(int status) { status_.store(status); }
    std::vector<Received> received() const;

private:
    struct Server;

    std::unique_ptr<Server> server_;
    int port_ = 0;
    std::atomic<int> status_{200};
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

}  // namespace harlune::testsupport

#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace harlune::testsupport {

// A TCP port on 127.0.0.1 held for the test: a `silent` one takes connections into its backlog and
// never answers, a `refusing` one is bound without listening, so connections to it are refused.
class LoopbackPort {
public:
    static LoopbackPort silent() { return LoopbackPort(true); }
    static LoopbackPort refusing() { return LoopbackPort(false); }

    LoopbackPort(LoopbackPort&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
    LoopbackPort& operator=(LoopbackPort&&) = delete;
    ~LoopbackPort() {
        if (fd_ >= 0) ::close(fd_);
    }

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& scheme, const std::string& path = "/upload") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Whether a connection waits in a silent port's backlog.
    bool hasWaitingConnection() const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }

private:
    explicit LoopbackPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        if (listening) ::listen(fd_, 8);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace harlune::testsupport

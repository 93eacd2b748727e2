#include "app/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace harlune::app {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool connects(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// A local X display (":N" or ":N.S") answers on its socket; a display on another host is trusted.
bool xDisplayAnswers(const std::string& display) {
    if (display.empty() || display.front() != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return connects(socket, false) || connects(socket, true);
}

}  // namespace

std::optional<std::string> missingDisplay() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform.rfind("wayland", 0) == 0) {
        const std::string wayland = environment("WAYLAND_DISPLAY");
        if (wayland.empty()) return "WAYLAND_DISPLAY is not set";
        const std::filesystem::path socket =
            wayland.front() == '/' ? std::filesystem::path(wayland)
                                   : std::filesystem::path(environment("XDG_RUNTIME_DIR")) / wayland;
        if (!connects(socket.string(), false)) return "nothing answers on Wayland display " + wayland;
        return std::nullopt;
    }
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) return std::nullopt;
    const std::string display = environment("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    if (!xDisplayAnswers(display)) return "nothing answers on display " + display;
    return std::nullopt;
}

}  // namespace harlune::app

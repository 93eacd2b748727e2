/*
 * Finds out whether a window could open by trying the display connection the environment points
 * to, then closing it again. The platform name decides the path: Wayland names test a Unix socket,
 * an empty or xcb name tests the X display, and other names are not tested.
 */
#include "app/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <xcb/xcb.h>

namespace harlune::app {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers treat them
// alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool connects(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills the whole array is refused too, because the zeroed address must keep a
    // terminating null after the copied bytes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The X display opens as Qt would open it (a local or remote display, a garbled name, a server
// that refuses this client: anything on which Qt would abort).
bool xDisplayOpens(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    // xcb_connect returns an object even when it fails, and that has to be released as well.
    xcb_disconnect(connection);
    return opened;
}

}  // namespace

std::optional<std::string> missingDisplay() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    // A prefix test, so "wayland-egl" counts as Wayland too.
    if (platform.rfind("wayland", 0) == 0) {
        const std::string wayland = environment("WAYLAND_DISPLAY");
        if (wayland.empty()) return "WAYLAND_DISPLAY is not set";
        // An absolute name is used as it is; "wayland-0" with the runtime folder /run/user/1000
        // gives /run/user/1000/wayland-0.
        const std::filesystem::path socket =
            wayland.front() == '/' ? std::filesystem::path(wayland)
                                   : std::filesystem::path(environment("XDG_RUNTIME_DIR")) / wayland;
        if (!connects(socket.string())) return "nothing answers on Wayland display " + wayland;
        return std::nullopt;
    }
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) return std::nullopt;
    const std::string display = environment("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    if (!xDisplayOpens(display)) return "display " + display + " cannot be opened";
    return std::nullopt;
}

}  // namespace harlune::app

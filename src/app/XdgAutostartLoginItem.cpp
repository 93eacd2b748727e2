#include "app/XdgAutostartLoginItem.h"

#include <sstream>
#include <system_error>

#include <QCoreApplication>

#include "platform/foundation/ConsoleLog.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/StandardDirectories.h"

namespace fs = std::filesystem;

namespace harlune::app {

namespace {

// One argument of an Exec line: in double quotes with the quoting characters escaped by a
// backslash, then the backslashes of that escaped again as any entry value's are. The path holds
// no '%' or '\\' (entryText refuses them).
std::string execArgument(const std::string& argument) {
    std::string value = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$') value += "\\\\";
        value += c;
    }
    value += '"';
    return value;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path entry, fs::path program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

XdgAutostartLoginItem XdgAutostartLoginItem::live() {
    const auto config = platform::userConfigDirectory();
    const fs::path folder = (config ? *config : platform::privateTemporaryDirectory()) / "autostart";
    return XdgAutostartLoginItem(folder / fileName, QCoreApplication::applicationFilePath().toStdString());
}

// The entry starts the program unless the desktop is told to skip it: Hidden (every desktop) or
// X-GNOME-Autostart-enabled turned off (what some desktops' own settings write). Only the entry's
// main group counts; a key may have spaces around its '='.
LoginItemService::Status XdgAutostartLoginItem::status() const {
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(entry_, ignored))) return Status::notRegistered;
    std::string why;
    const auto text = platform::readRegularFile(entry_, maxEntryBytes, why);
    if (!text) {
        // Said once, not each time the menu asks.
        if (why != lastRefusal_) platform::ConsoleLog::write("Harlune: ignoring the autostart entry " + entry_.string() + ": " + why);
        lastRefusal_ = why;
        return Status::notRegistered;
    }
    lastRefusal_.clear();
    std::istringstream in(*text);
    const auto trimmed = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return Status::notRegistered;
        }
    }
    return Status::enabled;
}

std::string XdgAutostartLoginItem::entryText(const fs::path& program) {
    const std::string path = program.string();
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) throw LoginItemError("The program's path holds a control character.");
        // Desktops refuse an entry whose Exec line needs them escaped, and then never start it.
        if (c == '%' || c == '\\') {
            throw LoginItemError("The program's path holds “%” or “\\”, which desktops do not start at login: " + path);
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Harlune\n"
           "Comment=Per-application audio mixer\n"
           "Exec=" + execArgument(path) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void XdgAutostartLoginItem::registerItem() {
    const std::string text = entryText(program_);
    std::error_code error;
    fs::create_directories(entry_.parent_path(), error);
    if (error) throw LoginItemError(error.message());
    std::string why;
    if (!platform::replaceFile(entry_, text, why)) throw LoginItemError(entry_.string() + ": " + why);
}

void XdgAutostartLoginItem::unregisterItem() {
    std::error_code error;
    fs::remove(entry_, error);
    if (error) throw LoginItemError(error.message());
}

}  // namespace harlune::app

#include "mixer/DriverInstallScript.h"

#include <algorithm>

namespace harlune::AudioDriverInstaller {

namespace {

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '+' || c == '-';
}

bool isNameCharacter(char c) { return isWordCharacter(c) && c != '/' && c != '+'; }

bool isPlainName(std::string_view name) {
    return !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), isNameCharacter);
}

}  // namespace

bool isPlainCommand(std::string_view text) {
    if (!text.starts_with('/')) return false;
    for (bool first = true;; first = false) {
        const auto end = text.find(' ');
        const auto word = text.substr(0, end);
        if (word.empty() || !std::all_of(word.begin(), word.end(), isWordCharacter)) return false;
        if (!first && !word.starts_with('-')) return false;
        if (end == std::string_view::npos) return true;
        text.remove_prefix(end + 1);
    }
}

bool isPlainOwner(std::string_view text) {
    const auto colon = text.find(':');
    return colon != std::string_view::npos && isPlainName(text.substr(0, colon)) && isPlainName(text.substr(colon + 1));
}

bool unquotedToolsArePlain(const InstallScriptTools& tools) {
    return isPlainCommand(tools.mkdir) && isPlainCommand(tools.mktemp) && isPlainCommand(tools.chmod) &&
           isPlainCommand(tools.rm) && isPlainCommand(tools.copy) && isPlainOwner(tools.owner);
}

std::string shellQuoted(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string makeInstallScript(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& requirement, const std::string& restartCommand,
                              const InstallScriptTools& tools) {
    const auto folder = destination.parent_path();
    const auto quotedFolder = shellQuoted(folder.string());
    const auto target = shellQuoted(destination.string());
    const auto mv = shellQuoted(tools.mv);
    const auto chown = shellQuoted(tools.chown);
    const std::string lines[] = {
        "set -e",
        // Nothing the script creates may be writable by others, whatever the caller's umask.
        "umask 022",
        // Whoever can write the plug-in folder, or a folder above it, could move the staging folder
        // away or plant a link between the check and the swap. The walk up ends at the first folder
        // of root's; one of root's with the sticky bit (such as /tmp) lets no one else move what it
        // holds, and may stand above the plug-in folder.
        "checked=" + quotedFolder,
        "while :; do",
        "    if [ -e \"$checked\" ]; then",
        "        set -f",
        "        set -- $(/bin/ls -dlnL \"$checked\")",
        "        set +f",
        "        case $1 in",
        "            ?????w*|????????w*)",
        "                if [ \"$checked\" = " + quotedFolder + " ] || [ \"$3\" != 0 ] || [ ! -k \"$checked\" ]; then",
        "                    echo 'Refusing to install the driver: other users can change' \"$checked\" >&2",
        "                    exit 1",
        "                fi",
        "                ;;",
        "        esac",
        "        if [ \"$3\" != 0 ] && [ \"$(/usr/bin/id -u)\" = 0 ]; then",
        "            echo 'Refusing to install the driver: root does not own' \"$checked\" >&2",
        "            exit 1",
        "        fi",
        "        [ \"$3\" != 0 ] || break",
        "    fi",
        "    parent=${checked%/*}",
        "    parent=${parent:-/}",
        "    [ \"$parent\" != \"$checked\" ] || break",
        "    checked=$parent",
        "done",
        tools.mkdir + " -p " + quotedFolder,
        "staging=$(" + tools.mktemp + " -d " + shellQuoted((folder / ".harlune-install.XXXXXX").string()) + ")",
        "replacement_started=false",
        "committed=false",
        "cleanup() {",
        "    result=$?",
        "    trap - EXIT HUP INT TERM",
        "    if [ \"$committed\" != true ]; then",
        "        if [ \"$replacement_started\" = true ]; then",
        "            if ! " + tools.rm + " -rf " + target + "; then",
        "                echo 'Could not remove failed driver replacement; backup retained at:' \"$staging\" >&2",
        "                exit 1",
        "            fi",
        "        fi",
        "        if [ -e \"$staging/previous.driver\" ] || [ -L \"$staging/previous.driver\" ]; then",
        "            if ! " + mv + " \"$staging/previous.driver\" " + target + "; then",
        "                echo 'Could not restore previous driver; backup retained at:' \"$staging\" >&2",
        "                exit 1",
        "            fi",
        "        fi",
        "    fi",
        // Once committed the new driver is in place: a staging folder that will not go away is
        // litter, not a failed installation.
        "    " + tools.rm + " -rf \"$staging\" || [ \"$committed\" = true ]",
        "    exit \"$result\"",
        "}",
        "trap cleanup EXIT",
        "trap 'exit 1' HUP INT TERM",
        chown + " " + tools.owner + " \"$staging\"",
        tools.chmod + " 700 \"$staging\"",
        // What the resource copy holds goes into a folder of the script's own: were the resource
        // copy a link, the copy would be a link too, which the recursive chmod would follow.
        tools.mkdir + " \"$staging/replacement.driver\"",
        tools.copy + " " + shellQuoted((source / ".").string()) + " \"$staging/replacement.driver\"",
        chown + " -R " + tools.owner + " \"$staging/replacement.driver\"",
        tools.chmod + " -R 755 \"$staging/replacement.driver\"",
        shellQuoted(tools.codesign) + " --verify --strict -R " + shellQuoted(requirement) +
            " \"$staging/replacement.driver\"",
        "if [ -e " + target + " ] || [ -L " + target + " ]; then",
        "    " + mv + " " + target + " \"$staging/previous.driver\"",
        "fi",
        "replacement_started=true",
        mv + " \"$staging/replacement.driver\" " + target,
        restartCommand,
        "committed=true",
    };
    std::string script;
    for (const auto& line : lines) {
        if (!script.empty()) script += '\n';
        script += line;
    }
    return script;
}

std::string makeRemovalScript(const std::filesystem::path& destination, const std::string& restartCommand,
                              const InstallScriptTools& tools) {
    return std::string(environmentPrefix) + "; set -e; umask 022; " + tools.rm + " -rf " +
           shellQuoted(destination.string()) + "; " + restartCommand;
}

}  // namespace harlune::AudioDriverInstaller

#include "mixer/DriverInstallScript.h"

#include <algorithm>
#include <vector>

#include "platform/coreaudio/RestartRequestWatch.h"

namespace harlune::AudioDriverInstaller {

namespace {

// The install's staging folders in the plug-in folder begin so.
constexpr const char* stagingPrefix = ".harlune-install.";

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

namespace {

// The scripts' start: stop at the first failure, then follow the plug-in folder's way from / as
// the system resolves it and refuse, naming the entry and why, one that others could change;
// `work` names the script's work in the refusal. Whoever can change the plug-in folder or an entry
// on the way to it could put a folder of their own in its place between this check and what the
// script then does there: move the install's staging folder away, or lead the removal to another
// folder of root's. So each entry is judged itself: it must be root's or the runner's (a link too,
// whose target is then followed), and a folder no one else may write unless it has the sticky
// bit, which keeps others from moving what it holds (as /tmp). Nor may anyone else write the
// plug-in folder itself, where they could make entries. `whenMissing` runs for an entry that is
// not there; when it makes the folder, that is judged once made, so none is made inside a folder
// that was refused.
std::vector<std::string> judgedWay(const std::filesystem::path& folder, std::string_view work,
                                   const std::string& whenMissing) {
    const auto quotedFolder = shellQuoted(folder.string());
    return {
        "set -e",
        // Nothing the script creates may be writable by others, whatever the caller's umask.
        "umask 022",
        "runner=$(/usr/bin/id -u)",
        "refuse() {",
        "    echo \"Refusing to " + std::string(work) + " the driver: $*\" >&2",
        "    exit 1",
        "}",
        // Sets `mode` to the mode string of `entry` itself; refuses an entry of another user.
        "inspect() {",
        "    listing=$(/bin/ls -dln \"$entry\")",
        "    set -f",
        "    set -- $listing",
        "    set +f",
        "    mode=$1",
        "    [ \"$3\" = 0 ] || [ \"$3\" = \"$runner\" ] || refuse 'another user owns' \"$entry\"",
        "}",
        "entry=/",
        "inspect",
        "rest=" + quotedFolder,
        "links=0",
        "while :; do",
        "    case $mode in",
        "        l*)",
        "            links=$((links + 1))",
        "            [ \"$links\" -le 40 ] || refuse 'too many links on the way to' " + quotedFolder,
        // Exactly the target, also one that ends in a newline.
        "            target=$(/bin/readlink \"$entry\"; echo .)",
        "            target=${target%?.}",
        "            case $target in /*) entry=/ ;; *) entry=${entry%/*} ;; esac",
        "            rest=$target/$rest",
        "            ;;",
        "        d*)",
        "            case $mode in",
        "                ?????w*|????????w*) [ -k \"$entry\" ] || refuse 'other users can change' \"$entry\" ;;",
        "            esac",
        "            ;;",
        "        *) refuse 'not a folder:' \"$entry\" ;;",
        "    esac",
        // The next name on the way; `entry` is then the folder reached so far, which holds no link.
        "    while :; do",
        "        [ -n \"$rest\" ] || break 2",
        "        name=${rest%%/*}",
        "        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac",
        "        case $name in",
        "            ''|.) ;;",
        "            ..) entry=${entry%/*} ;;",
        "            *) break ;;",
        "        esac",
        "    done",
        "    entry=${entry%/}/$name",
        "    [ -e \"$entry\" ] || [ -L \"$entry\" ] || " + whenMissing,
        "    inspect",
        "done",
        "entry=${entry:-/}",
        "inspect",
        "case $mode in",
        "    ?????w*|????????w*) refuse 'other users can change' \"$entry\" ;;",
        "esac",
    };
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string script;
    for (const auto& line : lines) {
        if (!script.empty()) script += '\n';
        script += line;
    }
    return script;
}

}  // namespace

std::string makeInstallScript(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& requirement, const std::string& restartCommand,
                              const InstallScriptTools& tools) {
    const auto folder = destination.parent_path();
    const auto target = shellQuoted(destination.string());
    const auto mv = shellQuoted(tools.mv);
    const auto chown = shellQuoted(tools.chown);
    auto lines = judgedWay(folder, "install", tools.mkdir + " \"$entry\"");
    lines.insert(lines.end(), {
        "staging=$(" + tools.mktemp + " -d " + shellQuoted((folder / (std::string(stagingPrefix) + "XXXXXX")).string()) +
            ")",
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
    });
    return joinedLines(lines);
}

std::string makeRemovalScript(const std::filesystem::path& destination, const std::string& restartCommand,
                              const std::optional<std::filesystem::path>& ownFolder, const InstallScriptTools& tools) {
    const auto folder = destination.parent_path();
    // A folder not there holds no driver, and no request can be made in it: the script makes nothing.
    auto lines = judgedWay(folder, "remove", "exit 0");
    lines.insert(lines.end(), {
        // With what a failed install may have left beside it.
        tools.rm + " -rf " + shellQuoted(destination.string()) + " " + shellQuoted(folder.string()) + "/" +
            stagingPrefix + "*",
        restartCommand,
        // The audio system's watch counts a touch of the request also when the file is gone by
        // the time it looks, so the request need not stay.
        tools.rm + " -f " + shellQuoted(platform::RestartRequestWatch::requestFile(folder).string()),
    });
    // The folders the install may have made, the plug-in folder first: each goes only when empty,
    // and a folder left for what it holds keeps those above it. A folder that stays is no failure:
    // the driver is gone by then.
    std::string emptied;
    for (auto below = folder; ownFolder && below.has_relative_path(); below = below.parent_path()) {
        emptied += " " + shellQuoted(below.string());
        if (below == *ownFolder) {
            lines.push_back("/bin/rmdir" + emptied + " 2>/dev/null || :");
            break;
        }
    }
    return joinedLines(lines);
}

}  // namespace harlune::AudioDriverInstaller

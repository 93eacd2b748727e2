#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The shell scripts that install and remove the driver with administrator rights. Pure text
// assembly: nothing here reads a file or runs anything.
namespace harlune::AudioDriverInstaller {

// The programs the scripts run and the owner they give the installed copy. The defaults are the
// tools of the system the scripts were first written for; the installer passes this system's
// (linuxScriptTools). chown, codesign and mv are written quoted. The other tools and the owner are
// written as they stand, so each must be plain (see unquotedToolsArePlain): a tool is an absolute
// path with fixed flags ("/bin/cp -a"), which quoting would turn into one word.
struct InstallScriptTools {
    std::string chown = "/usr/sbin/chown";
    std::string codesign = "/usr/bin/codesign";
    std::string mv = "/bin/mv";
    std::string mkdir = "/bin/mkdir";
    std::string mktemp = "/usr/bin/mktemp";
    std::string chmod = "/bin/chmod";
    std::string rm = "/bin/rm";
    std::string copy = "/usr/bin/ditto";
    std::string owner = "root:wheel";

    bool operator==(const InstallScriptTools&) const = default;
};

// An absolute path followed by flags, separated by single blanks, of letters, digits and "/._+-"
// only: nothing a shell would expand, split differently or redirect.
bool isPlainCommand(std::string_view text);
// "user:group", each a name or number of letters, digits and "._-", not beginning with "-".
bool isPlainOwner(std::string_view text);
// Whether every tool the scripts write unquoted, and the owner, is plain.
bool unquotedToolsArePlain(const InstallScriptTools& tools);

// The value between single quotation marks, each single quotation mark in it written as '\'' so
// that the shell reads back exactly the value, as one word.
std::string shellQuoted(std::string_view value);

// Put in front of both scripts: a fixed search path, and no variable that changes how the shell
// splits words or reads start-up files, or that makes programs load other libraries.
inline constexpr const char* environmentPrefix =
    "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH; unset IFS ENV BASH_ENV CDPATH LD_PRELOAD LD_LIBRARY_PATH "
    "LD_AUDIT";

// The install script (without the environment prefix): refuses a plug-in folder that other users
// could change, or an entry on the way to it (naming it and why), copies what `source` holds (also
// when it is a link) into a private staging folder beside `destination`, gives the copy
// `tools.owner` and fixed modes, refuses it unless `tools.codesign` accepts it against
// `requirement`, swaps it in with the previous driver kept aside, runs `restartCommand` (written as
// it stands; it must never fail) and, on any failure or signal before that, puts the previous
// driver back. Folders missing on the way are made. What it creates only its owner may write,
// whatever the caller's umask. Lines end with a newline, the last excepted.
std::string makeInstallScript(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& requirement, const std::string& restartCommand,
                              const InstallScriptTools& tools = {});

// The removal script (without the environment prefix): judges the plug-in folder's way as the
// install script does and refuses the same, then removes `destination` and the staging folders a
// failed install left (succeeding when there are none), runs `restartCommand` and removes the
// restart request. The plug-in folder and those above
// it up to `ownFolder`, the folders the install may have made, go when empty; without `ownFolder`
// (a folder the user named, which may be their own) no folder goes. Where the plug-in folder is
// not there, nothing is done.
std::string makeRemovalScript(const std::filesystem::path& destination, const std::string& restartCommand,
                              const std::optional<std::filesystem::path>& ownFolder,
                              const InstallScriptTools& tools = {});

}  // namespace harlune::AudioDriverInstaller

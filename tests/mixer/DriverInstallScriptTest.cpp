/*
 * Pins the shell scripts that put an audio driver bundle into a plug-in folder and take it out
 * again. The install script is compared as one literal, and the expected removal script is built
 * from the install script's own folder walk, so the two cannot drift apart unnoticed. The
 * remaining tests cover what goes into that text: values written in quotes are read back through
 * real shells, while tools and owners written without quotes must pass a strict form check.
 */
#include <gtest/gtest.h>

#include "mixer/AudioDriverInstaller.h"
#include "mixer/DriverInstallScript.h"
#include "platform/privileged/ChildProcess.h"

namespace harlune {
namespace {

using namespace AudioDriverInstaller;

// The order of steps is part of what is compared. The copy is staged and its signature verified
// before the installed driver is moved aside, so a bad copy fails while the old driver is still in
// place. The staging folder lies inside the destination folder, which keeps the final moves short
// renames.
TEST(DriverInstallScript, IsExactlyThisTextForFixedInputs) {
    // The argument ends up as the subject.OU of the leaf certificate. In the script the
    // requirement follows a leading =, which tells codesign to read it as text and not as a file
    // name.
    const std::string requirement = driverCodeRequirement(std::string("ABCDE12345"));
    // The restart command lands just before committed=true. It ends in || true because under set
    // -e a failed restart request would otherwise end the script uncommitted and roll the new
    // driver back.
    const auto script = makeInstallScript("/opt/harlune/share/harlune/Harlune.driver",
                                          "/Library/Audio/Plug-Ins/HAL/Harlune.driver", requirement,
                                          restartCommand("/Library/Audio/Plug-Ins/HAL"));
    // The walk takes one name at a time from rest: the empty name before the first slash is
    // skipped, then entry becomes /Library, /Library/Audio and so on. In a mode such as drwxrwxr-x
    // the sixth character is the group's write bit and the ninth that of others; a sticky folder
    // passes on the way but not as the destination. replacement_started is set before the move, so
    // cleanup also removes a half-moved driver before it puts the backup back.
    EXPECT_EQ(script, R"script(set -e
umask 022
runner=$(/usr/bin/id -u)
refuse() {
    echo "Refusing to install the driver: $*" >&2
    exit 1
}
inspect() {
    listing=$(/bin/ls -dln "$entry")
    set -f
    set -- $listing
    set +f
    mode=$1
    [ "$3" = 0 ] || [ "$3" = "$runner" ] || refuse 'another user owns' "$entry"
}
entry=/
inspect
rest='/Library/Audio/Plug-Ins/HAL'
links=0
while :; do
    case $mode in
        l*)
            links=$((links + 1))
            [ "$links" -le 40 ] || refuse 'too many links on the way to' '/Library/Audio/Plug-Ins/HAL'
            target=$(/bin/readlink "$entry"; echo .)
            target=${target%?.}
            case $target in /*) entry=/ ;; *) entry=${entry%/*} ;; esac
            rest=$target/$rest
            ;;
        d*)
            case $mode in
                ?????w*|????????w*) [ -k "$entry" ] || refuse 'other users can change' "$entry" ;;
            esac
            ;;
        *) refuse 'not a folder:' "$entry" ;;
    esac
    while :; do
        [ -n "$rest" ] || break 2
        name=${rest%%/*}
        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
        case $name in
            ''|.) ;;
            ..) entry=${entry%/*} ;;
            *) break ;;
        esac
    done
    entry=${entry%/}/$name
    [ -e "$entry" ] || [ -L "$entry" ] || /bin/mkdir "$entry"
    inspect
done
entry=${entry:-/}
inspect
case $mode in
    ?????w*|????????w*) refuse 'other users can change' "$entry" ;;
esac
staging=$(/usr/bin/mktemp -d '/Library/Audio/Plug-Ins/HAL/.harlune-install.XXXXXX')
replacement_started=false
committed=false
cleanup() {
    result=$?
    trap - EXIT HUP INT TERM
    if [ "$committed" != true ]; then
        if [ "$replacement_started" = true ]; then
            if ! /bin/rm -rf '/Library/Audio/Plug-Ins/HAL/Harlune.driver'; then
                echo 'Could not remove failed driver replacement; backup retained at:' "$staging" >&2
                exit 1
            fi
        fi
        if [ -e "$staging/previous.driver" ] || [ -L "$staging/previous.driver" ]; then
            if ! '/bin/mv' "$staging/previous.driver" '/Library/Audio/Plug-Ins/HAL/Harlune.driver'; then
                echo 'Could not restore previous driver; backup retained at:' "$staging" >&2
                exit 1
            fi
        fi
    fi
    /bin/rm -rf "$staging" || [ "$committed" = true ]
    exit "$result"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
'/usr/sbin/chown' root:wheel "$staging"
/bin/chmod 700 "$staging"
/bin/mkdir "$staging/replacement.driver"
/usr/bin/ditto '/opt/harlune/share/harlune/Harlune.driver/.' "$staging/replacement.driver"
'/usr/sbin/chown' -R root:wheel "$staging/replacement.driver"
/bin/chmod -R 755 "$staging/replacement.driver"
'/usr/bin/codesign' --verify --strict -R '=identifier "org.fenwold.harlune.driver" and anchor apple generic and certificate leaf[subject.OU] = "ABCDE12345"' "$staging/replacement.driver"
if [ -e '/Library/Audio/Plug-Ins/HAL/Harlune.driver' ] || [ -L '/Library/Audio/Plug-Ins/HAL/Harlune.driver' ]; then
    '/bin/mv' '/Library/Audio/Plug-Ins/HAL/Harlune.driver' "$staging/previous.driver"
fi
replacement_started=true
'/bin/mv' "$staging/replacement.driver" '/Library/Audio/Plug-Ins/HAL/Harlune.driver'
request=$(/bin/mktemp '/Library/Audio/Plug-Ins/HAL/.restart-request.XXXXXX') && { /bin/mv -f -T "$request" '/Library/Audio/Plug-Ins/HAL/.restart-request' || /bin/rm -f "$request"; } || true
committed=true)script");
}

// The removal walks the plug-in folder's way as the install does, refusing in its own words and
// stopping, without a word, where a folder is missing; then it removes what the install made.
TEST(DriverInstallScript, TheRemovalScriptWalksAsTheInstallThenRemovesWhatItMade) {
    const std::string folder = "/usr/local/lib/harlune/Plug-Ins/HAL";
    const auto install = makeInstallScript("/opt/Harlune.driver", folder + "/Harlune.driver",
                                           driverCodeRequirement(std::string("ABCDE12345")), "restart || true");
    // The + 1 keeps the newline before staging=. Were that line gone, npos + 1 would wrap to 0,
    // the walk would be empty and the assertion below would stop the test.
    auto walk = install.substr(0, install.find("\nstaging=") + 1);
    // These are the two places where the walks differ. A missing folder is created by the install,
    // but ends the removal with success.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"to install the", "to remove the"},
                                   {"/bin/mkdir \"$entry\"", "exit 0"}}) {
        ASSERT_NE(walk.find(from), std::string::npos) << from;
        walk.replace(walk.find(from), from.size(), to);
    }
    // The pattern for leftover staging folders stands outside the quotes so that the shell expands
    // it; with no match, rm -f ignores the literal pattern.
    const std::string removal = R"script(/bin/rm -rf '/usr/local/lib/harlune/Plug-Ins/HAL/Harlune.driver' '/usr/local/lib/harlune/Plug-Ins/HAL'/.harlune-install.*
restart || true
/bin/rm -f '/usr/local/lib/harlune/Plug-Ins/HAL/.restart-request')script";
    EXPECT_EQ(makeRemovalScript(folder + "/Harlune.driver", "restart || true", std::nullopt), walk + removal);
    // The last argument names the topmost folder to take away. The folders are listed deepest
    // first because rmdir removes a folder only when it is empty, and || : keeps a folder still in
    // use from failing the script.
    EXPECT_EQ(makeRemovalScript(folder + "/Harlune.driver", "restart || true", "/usr/local/lib/harlune"),
              walk + removal +
                  "\n/bin/rmdir '/usr/local/lib/harlune/Plug-Ins/HAL' '/usr/local/lib/harlune/Plug-Ins' "
                  "'/usr/local/lib/harlune' 2>/dev/null || :");
    EXPECT_EQ(makeRemovalScript(folder + "/Harlune.driver", "restart || true", "/opt/harlune"), walk + removal)
        << "a folder not on the way is not the install's";
}

TEST(DriverInstallScript, QuotedValuesReadBackUnchangedAsOneWord) {
    // The awkward cases are the empty value, which must still be a word, trailing newlines, a
    // leading dash and text that already contains quoting.
    const std::string values[] = {
        "", "plain", "it's", "''", "a b  c ", "$HOME ${x} $(id) `id`", "back\\slash\\", "new\nline\n",
        "\"double\"", "tab\tend", "*?[a]~", "-n", "semi;colon && pipe | amp &", "ünïcödé", "'\\''",
    };
    for (const char* shell : {"/bin/dash", "/bin/bash"}) {
        for (const auto& value : values) {
            // printf repeats its format for every further argument: a value split in two would show.
            const auto result = platform::ChildProcess::run({shell, "-c", "printf '[%s]' " + shellQuoted(value)});
            // The brackets show both ends of the value: "a b  c " must come back as [a b  c ],
            // where a split would give [a][b][c], and a lost trailing newline would show before
            // the closing bracket.
            EXPECT_EQ(result.output, "[" + value + "]") << shell << ": " << value;
        }
    }
}

TEST(DriverInstallScript, WritesOnlyPlainToolsAndOwnersUnquoted) {
    // Both checks run on each text, so a row that passes as a command also shows that it is
    // refused as an owner, and the other way round.
    struct Case {
        const char* text;
        bool command;
        bool owner;
    };
    // A command here is an absolute path with arguments parted by single spaces and nothing
    // trailing. An owner is two names around one colon, neither of them empty or starting with a
    // dash, which chown could take for an option.
    const Case cases[] = {
        {"/bin/cp -a", true, false},      {"/bin/rm", true, false},        {"/bin/cp -a --no-target-directory", true, false},
        {"/usr/lib/x_y+z.1/tool", true, false},
        {"bin/rm", false, false},         {"rm", false, false},            {"/bin/rm;id", false, false},
        {"/bin/rm $(id)", false, false},  {"/bin/my tool", false, false},  {"/bin/rm  -rf", false, false},
        {"/bin/rm -rf ", false, false},   {"/bin/rm\t-rf", false, false},  {"/bin/rm\n", false, false},
        {"/bin/r'm", false, false},       {"/bin/cp -a>x", false, false},  {"/bin/*", false, false},
        {"", false, false},
        {"root:root", false, true},       {"root:wheel", false, true},     {"1000:1000", false, true},
        {"_a.b-c:d", false, true},        {"root", false, false},          {"root:", false, false},
        {":root", false, false},          {"-R:root", false, false},       {"root:-x", false, false},
        {"root:wheel:x", false, false},   {"root root:x", false, false},   {"root:$(id)", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainCommand(c.text), c.command) << c.text;
        EXPECT_EQ(isPlainOwner(c.text), c.owner) << c.text;
    }

    EXPECT_TRUE(unquotedToolsArePlain(InstallScriptTools{}));
    // Each of the values written unquoted is checked, the quoted ones need not be.
    InstallScriptTools tools;
    // These three are written in quotes in the script, as '/bin/mv' is above, so a space or $(x)
    // in them stays plain text.
    tools.chown = tools.codesign = tools.mv = "/a b/$(x)";
    EXPECT_TRUE(unquotedToolsArePlain(tools));
    // One member at a time is spoiled on fresh defaults, so a member left out of the check cannot
    // hide behind another that is refused.
    for (auto member : {&InstallScriptTools::mkdir, &InstallScriptTools::mktemp, &InstallScriptTools::chmod,
                        &InstallScriptTools::rm, &InstallScriptTools::copy, &InstallScriptTools::owner}) {
        InstallScriptTools unsafe;
        unsafe.*member = "/bin/x; id";
        EXPECT_FALSE(unquotedToolsArePlain(unsafe));
    }
}

}  // namespace
}  // namespace harlune

/*
 * These tests run the login item against real files in a temporary folder. They write entries
 * through registerItem() or plant them by hand, then compare status(), the file's text and what is
 * left on disk. The file itself is the state: an item created for an entry that already exists
 * reads its status from there. Errors reach the caller as LoginItemError, while an unusable entry
 * found by status() is reported on the console and counts as not registered.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <QProcess>

#include "app/XdgAutostartLoginItem.h"
#include "platform/foundation/CapturingConsoleSink.h"
#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::app;
namespace fs = std::filesystem;

namespace {

// Reads the whole file, line breaks included; a path that cannot be opened gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    harlune::testsupport::TemporaryFolder root;
    // Built from root, which therefore has to be declared first. Neither config nor autostart
    // exists yet, so registering has to create them unless a test does so beforehand.
    fs::path entry = root.path() / "config/autostart" / XdgAutostartLoginItem::fileName;
};

TEST_F(XdgAutostartLoginItemTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt) {
    XdgAutostartLoginItem item(entry, "/usr/bin/harlune");
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemService::Status::enabled);
    EXPECT_EQ(contents(entry), "[Desktop Entry]\nType=Application\nName=Harlune\nComment=Per-application audio mixer\n"
                               "Exec=\"/usr/bin/harlune\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";
    item.registerItem();  // again: replaced whole
    EXPECT_EQ(item.status(), LoginItemService::Status::enabled);

    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);
    // Removing an entry that does not exist must not throw.
    item.unregisterItem();  // already gone
}

// What the desktop's own settings write when the user switches the entry off.
TEST_F(XdgAutostartLoginItemTest, AnEntryTheUserSwitchedOffHasNoEffect) {
    using Status = LoginItemService::Status;
    struct Row {
        const char* lines;
        Status status;
    };
    // Spaces around "=" and a carriage return at the line's end are tolerated. Keys count just
    // within the [Desktop Entry] group: in the last row Hidden=true belongs to an action and the
    // entry stays enabled.
    const std::vector<Row> rows{
        {"Hidden=true\n", Status::notRegistered},
        {"Hidden = true\r\n", Status::notRegistered},
        {"X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"\n[Desktop Action quit]\nHidden=true\n", Status::enabled},
    };
    fs::create_directories(entry.parent_path());
    for (const auto& row : rows) {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // status() reads it. Opening it also discards the previous row's entry.
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=harlune\n" << row.lines;
        // The planted Exec names a different program text than the item's own path, and two rows
        // still expect enabled: the status does not depend on that match.
        EXPECT_EQ(XdgAutostartLoginItem(entry, "/usr/bin/harlune").status(), row.status) << row.lines;
    }
}

// The desktop splits the Exec line the way a shell would after undoing the value's escapes: every
// awkward path comes back as the one argument it was.
TEST_F(XdgAutostartLoginItemTest, AwkwardProgramPathsComeBackAsOneArgument) {
    for (const std::string path : {"/opt/My Apps/harlune", "/opt/$HOME/`id`/harlune", "/opt/quo\"te/harlune",
                                   "/opt/it's/harlune"}) {
        const std::string text = XdgAutostartLoginItem::entryText(path);
        // Skips the five characters of "Exec=", so that the value runs from there to the end of
        // its line.
        const auto start = text.find("Exec=") + 5;
        std::string value = text.substr(start, text.find('\n', start) - start);
        // The entry's own escapes: "\\" is one backslash; then field codes: "%%" is one '%'.
        std::string unescaped;
        // For a doubled backslash or percent sign the first character is skipped and the second
        // kept. The three characters \\$ thus become \$, which the shell then reads as a plain
        // dollar sign within double quotes.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
            if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
            unescaped += value[i];
        }
        QProcess shell;
        // printf repeats its format for each argument, so a path split at its space would come out
        // as two lines and fail the comparison. An unescaped $HOME or `id` would be expanded here
        // and fail as well.
        shell.start("/bin/sh", {"-c", QString::fromStdString("printf '%s\\n' " + unescaped)});
        ASSERT_TRUE(shell.waitForFinished(5000));
        EXPECT_EQ(shell.readAllStandardOutput().toStdString(), path + "\n") << value;
    }
}

// Desktops refuse an entry whose Exec line needs '%' or '\\' escaped and then never start it, while
// the menu would show the item on: such a path is refused, saying why.
TEST_F(XdgAutostartLoginItemTest, AProgramPathThatNoDesktopStartsIsRefused) {
    // Each path is paired with a fragment that the error's description must contain, so that the
    // user learns which character is the trouble.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"/opt/new\nline/harlune", "control character"},
        {"/opt/100%/harlune", "“%” or “\\”"},
        {"/opt/harlune %u", "“%” or “\\”"},
        {"/opt/back\\slash/harlune", "“%” or “\\”"},
    };
    for (const auto& [path, why] : rows) {
        XdgAutostartLoginItem item(entry, path);
        try {
            item.registerItem();
            // Reached when registering did not throw. It records the failure without leaving the
            // loop, so the remaining paths are still tried.
            ADD_FAILURE() << path << " was registered";
        } catch (const LoginItemError& error) {
            EXPECT_NE(error.description().find(why), std::string::npos) << error.description();
        }
        // The refusal must come before anything is written: an entry left behind would make the
        // menu show the item as on.
        EXPECT_FALSE(fs::exists(entry)) << path;
    }
}

// Whatever else is at the entry's name is never read as an entry: it is not registered, said once on
// the console with the path and why, and registering puts a file in its place without touching
// what a link named.
TEST_F(XdgAutostartLoginItemTest, AnEntryThatIsNoRegularFileOfAtMost64KiBIsNotRegistered) {
    fs::create_directories(entry.parent_path());
    const fs::path huge = root.path() / "huge.desktop";
    // A proper entry whose padding is one long comment line. Its three lines take 46 bytes, so it
    // exceeds the limit by just that much and size is the sole reason to refuse it.
    const std::string large =
        "[Desktop Entry]\nType=Application\nExec=harlune\n" + std::string(XdgAutostartLoginItem::maxEntryBytes, '#');
    harlune::testsupport::writeFile(huge, large);
    struct Row {
        const char* what;
        std::function<void()> plant;
        const char* why;
    };
    // Reading some of these blindly would hang: a pipe without a writer blocks when opened, and
    // /dev/zero never ends. The links show that the kind and size of the target are judged, not
    // those of the link.
    const std::vector<Row> rows{
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }, "a named pipe, not a file"},
        {"folder", [&] { fs::create_directory(entry); }, "a folder, not a file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", entry); }, "a device, not a file"},
        {"link to a large entry", [&] { fs::create_symlink(huge, entry); }, "larger than 64 KiB"},
    };
    for (const auto& row : rows) {
        // Clears what the previous row left. For a link this removes the link itself and not the
        // file it names.
        fs::remove_all(entry);
        row.plant();
        harlune::platform::CapturingConsoleSink console;
        XdgAutostartLoginItem item(entry, "/usr/bin/harlune");
        EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered) << row.what;
        // Asked a second time on purpose: the console must still hold a single line after both
        // calls.
        EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered) << row.what;
        EXPECT_EQ(console.lines(), std::vector<std::string>{"Harlune: ignoring the autostart entry " + entry.string() +
                                                            ": " + row.why})
            << row.what << ": said once";
        // symlink_status looks at the entry itself, without following a link. The folder is the
        // one case that registering refuses to replace, so the row ends here.
        if (fs::is_directory(fs::symlink_status(entry))) {
            EXPECT_THROW(item.registerItem(), LoginItemError) << "a folder is not replaced";
            continue;
        }
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemService::Status::enabled) << row.what;
        // Had registering written through the link, a link would still stand here and this check
        // would fail.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry))) << row.what;
    }
    EXPECT_EQ(harlune::testsupport::readFile(huge), large) << "the link's target is untouched";
}

TEST_F(XdgAutostartLoginItemTest, AnEntryThatCannotBeWrittenIsReportedAndChangesNothing) {
    fs::create_directories(entry.parent_path().parent_path());
    // A plain file takes the name of the autostart folder, so the folder cannot be created and the
    // entry has nowhere to go. Just its parent was created above.
    std::ofstream(entry.parent_path()) << "a file where the autostart folder belongs";
    XdgAutostartLoginItem item(entry, "/usr/bin/harlune");
    try {
        item.registerItem();
        ADD_FAILURE() << "registered without a folder";
    } catch (const LoginItemError& error) {
        EXPECT_FALSE(error.description().empty());
    }
    // Asking for the status through a path that runs into a plain file has to give an ordinary
    // answer and not an exception.
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);
}

}  // namespace

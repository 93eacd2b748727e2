#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QProcess>

#include "app/XdgAutostartLoginItem.h"
#include "platform/foundation/TemporaryFolder.h"

using namespace harlune::app;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    harlune::testsupport::TemporaryFolder root;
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
    item.unregisterItem();  // already gone
}

// What the desktop's own settings write when the user switches the entry off.
TEST_F(XdgAutostartLoginItemTest, AnEntryTheUserSwitchedOffHasNoEffect) {
    using Status = LoginItemService::Status;
    struct Row {
        const char* lines;
        Status status;
    };
    const std::vector<Row> rows{
        {"Hidden=true\n", Status::notRegistered},
        {"Hidden = true\r\n", Status::notRegistered},
        {"X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
        {"\n[Desktop Action quit]\nHidden=true\n", Status::enabled},
    };
    fs::create_directories(entry.parent_path());
    for (const auto& row : rows) {
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=harlune\n" << row.lines;
        EXPECT_EQ(XdgAutostartLoginItem(entry, "/usr/bin/harlune").status(), row.status) << row.lines;
    }
}

// The desktop splits the Exec line the way a shell would after undoing the value's escapes: every
// awkward path comes back as the one argument it was.
TEST_F(XdgAutostartLoginItemTest, AwkwardProgramPathsComeBackAsOneArgument) {
    for (const std::string path : {"/opt/My Apps/harlune", "/opt/$HOME/`id`/harlune", "/opt/quo\"te/back\\slash",
                                   "/opt/100%/harlune %u", "/opt/it's/harlune"}) {
        const std::string text = XdgAutostartLoginItem::entryText(path);
        const auto start = text.find("Exec=") + 5;
        std::string value = text.substr(start, text.find('\n', start) - start);
        // The entry's own escapes: "\\" is one backslash; then field codes: "%%" is one '%'.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
            if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
            unescaped += value[i];
        }
        QProcess shell;
        shell.start("/bin/sh", {"-c", QString::fromStdString("printf '%s\\n' " + unescaped)});
        ASSERT_TRUE(shell.waitForFinished(5000));
        EXPECT_EQ(shell.readAllStandardOutput().toStdString(), path + "\n") << value;
    }
    EXPECT_THROW(XdgAutostartLoginItem::entryText("/opt/new\nline"), LoginItemError);
}

TEST_F(XdgAutostartLoginItemTest, AnEntryThatCannotBeWrittenIsReportedAndChangesNothing) {
    fs::create_directories(entry.parent_path().parent_path());
    std::ofstream(entry.parent_path()) << "a file where the autostart folder belongs";
    XdgAutostartLoginItem item(entry, "/usr/bin/harlune");
    try {
        item.registerItem();
        ADD_FAILURE() << "registered without a folder";
    } catch (const LoginItemError& error) {
        EXPECT_FALSE(error.description().empty());
    }
    EXPECT_EQ(item.status(), LoginItemService::Status::notRegistered);
}

}  // namespace

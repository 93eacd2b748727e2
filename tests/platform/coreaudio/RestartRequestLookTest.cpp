/*
 * Checks the rule that turns one look at the request file into a yes or no, using a table of plain
 * values, with no real file or audio system. Each row gives the state of the folder at the name,
 * the state of the file and up to three flags; by the rows' labels these are a touch, a change of
 * the folder or the way to it, and dropped reports. A single loop asks every row and compares.
 */
#include <gtest/gtest.h>

#include "platform/coreaudio/RestartRequestLook.h"

namespace harlune::platform {
namespace {

using Folder = RestartRequestLook::Folder;
using File = RestartRequestLook::File;

// Each row a case the watch meets, what it knows when it looks, and whether that is a request.
TEST(RestartRequestLook, AsksARestartOnlyForARequestMadeAtTheNameInTheUsersFolder) {
    struct Row {
        const char* what;
        RestartRequestLook look;
        bool asks;
    };
    // The file's state alone does not decide. In the same folder a changed file asks, but not
    // after the folder was away and back with no touch reported, unless reports were dropped. For
    // a refused or earlier folder a changed file is not enough: the rows that ask have both a
    // touch and a folder change. For another folder it is enough.
    const Row rows[] = {
        {"a touch at the name", {Folder::same, File::changed, true}, true},
        {"a touch whose file was removed at once", {Folder::same, File::absent, true}, true},
        {"a touch the last look already counted", {Folder::same, File::seen, true}, false},
        {"the file changed, its report not read yet", {Folder::same, File::changed}, true},
        {"the file removed", {Folder::same, File::absent}, false},
        {"nothing", {Folder::same, File::seen}, false},
        {"a touch, then the folder away and back", {Folder::same, File::changed, true, true}, true},
        {"away and back, touched away", {Folder::same, File::changed, false, true}, false},
        {"reports dropped, the file changed", {Folder::same, File::changed, false, false, true}, true},
        {"reports dropped among changes of the way, the file changed",
         {Folder::same, File::changed, false, true, true},
         true},
        {"reports dropped, the file as seen", {Folder::same, File::seen, false, true, true}, false},
        {"reports dropped, the file removed", {Folder::same, File::absent, false, false, true}, false},
        {"the removal: a touch, then the folder taken away", {Folder::none, File::absent, true, true}, true},
        {"the folder taken away", {Folder::none, File::absent, false, true}, false},
        {"another user's folder, touched", {Folder::refused, File::changed, true}, false},
        {"the removal, then another user's folder at the name", {Folder::refused, File::absent, true, true}, true},
        {"a user's folder back at the name with a request", {Folder::earlier, File::changed, false, true}, false},
        {"a touch, then a user's folder back at the name", {Folder::earlier, File::changed, true, true}, true},
        {"a user's folder back, after reports were dropped", {Folder::earlier, File::changed, false, true, true},
         false},
        {"a new folder with a request made before the watch got to it", {Folder::another, File::changed, false, true},
         true},
        {"a new folder without one", {Folder::another, File::absent, false, true}, false},
        {"a touch, then a new folder", {Folder::another, File::absent, true, true}, true},
    };
    for (const Row& row : rows) EXPECT_EQ(row.look.asksRestart(), row.asks) << row.what;
}

}  // namespace
}  // namespace harlune::platform

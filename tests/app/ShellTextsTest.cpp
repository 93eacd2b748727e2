#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/FileContents.h"

namespace {

// The string literals of a C++ source, escapes left as written; adjacent literals stay apart,
// which is enough to find a name (none of the names below is split across two).
std::vector<std::string> literals(const std::string& source) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (source[i] != '"') continue;
        std::string literal;
        for (++i; i < source.size() && source[i] != '"'; ++i) {
            if (source[i] == '\\' && i + 1 < source.size()) literal += source[i++];
            literal += source[i];
        }
        found.push_back(literal);
    }
    return found;
}

// The texts were first written for another desktop; here every one of them must make sense on
// the one the program runs on. Every text of the table is read, including the ones added later.
TEST(ShellTextsTest, NoTextNamesAnotherPlatform) {
    const std::string source = harlune::testsupport::readFile(HARLUNE_SOURCE_DIR "/src/app/ShellTexts.h");
    const auto texts = literals(source);
    ASSERT_GT(texts.size(), 40u) << "the table was read";
    const std::vector<std::string> otherPlatform{"macOS",     "Mac OS",   "OS X",          "System Settings",
                                                 "System Preferences", "Login Items", "Finder", "Dock",
                                                 "Apple",     "menu bar", "Menu Bar",      "Control Center",
                                                 "Spotlight", "Launchpad", "⌘"};
    for (const auto& text : texts) {
        for (const auto& name : otherPlatform) {
            EXPECT_EQ(text.find(name), std::string::npos) << "\"" << text << "\" names " << name;
        }
    }
}

}  // namespace

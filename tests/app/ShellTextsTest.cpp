#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/FileContents.h"

namespace {

namespace fs = std::filesystem;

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

// Names of another desktop, and where a name is also the start of other words ("Mac" of "Machine"),
// only as a word of its own.
struct Name {
    std::string text;
    bool wholeWord = false;
};
const std::vector<Name> otherPlatform{
    {"macOS"},       {"Mac OS"},          {"OS X"},           {"Mac", true}, {"System Settings"}, {"System Preferences"},
    {"Login Items"}, {"Finder"},          {"Dock", true},     {"Apple"},     {"menu bar"},        {"Menu Bar"},
    {"Spotlight"},   {"Control Center"},  {"Launchpad"},      {"⌘"},         {"x-apple"},
};

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool names(const std::string& text, const Name& name) {
    for (std::size_t at = text.find(name.text); at != std::string::npos; at = text.find(name.text, at + 1)) {
        if (!name.wholeWord) return true;
        const std::size_t end = at + name.text.size();
        if ((at == 0 || !letter(text[at - 1])) && (end == text.size() || !letter(text[end]))) return true;
    }
    return false;
}

// Every source of the views and the shell's table of texts.
std::vector<fs::path> sourcesWithTexts() {
    std::vector<fs::path> sources{HARLUNE_SOURCE_DIR "/src/app/ShellTexts.h"};
    for (const auto& entry : fs::recursive_directory_iterator(HARLUNE_SOURCE_DIR "/src/ui")) {
        const auto extension = entry.path().extension();
        if (extension == ".h" || extension == ".cpp") sources.push_back(entry.path());
    }
    return sources;
}

// The texts were first written for another desktop; here every one of them must make sense on
// the one the program runs on. Every text of the shell's table and of the views is read,
// including the ones added later.
TEST(ShellTextsTest, NoTextNamesAnotherPlatform) {
    std::size_t read = 0;
    for (const fs::path& source : sourcesWithTexts()) {
        for (const auto& text : literals(harlune::testsupport::readFile(source))) {
            ++read;
            for (const Name& name : otherPlatform) {
                EXPECT_FALSE(names(text, name)) << source.filename() << ": \"" << text << "\" names " << name.text;
            }
        }
    }
    EXPECT_GT(read, 400u) << "the texts were read";
}

// The test itself: the names are found where they stand, and a word that only begins like one is not.
TEST(ShellTextsTest, ANameIsFoundAsTheUserReadsIt) {
    const auto found = [](const std::string& text) {
        for (const Name& name : otherPlatform) {
            if (names(text, name)) return true;
        }
        return false;
    };
    EXPECT_TRUE(found("Audio stays on your Mac."));
    EXPECT_TRUE(found("Mac"));
    EXPECT_TRUE(found("Requires macOS 14"));
    EXPECT_TRUE(found("Open System Settings"));
    EXPECT_FALSE(found("Machine"));
    EXPECT_FALSE(found("Audio stays on this computer."));
}

}  // namespace

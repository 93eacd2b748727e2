#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace harlune::testsupport {

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces the file's bytes with `content`.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A small program for a test to run, such as a shell script standing in for a system tool.
inline void writeExecutable(const std::filesystem::path& path, const std::string& content) {
    writeFile(path, content);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace harlune::testsupport

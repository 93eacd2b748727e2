#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/FileContents.h"
#include "platform/foundation/TemporaryFolder.h"
#include "platform/privileged/ChildProcess.h"
#include "platform/security/BundleManifest.h"

namespace harlune::platform {
namespace {

using namespace harlune::testsupport;
namespace fs = std::filesystem;

const std::string requirementFor(const std::string& identifier, const std::string& team) {
    return "=identifier \"" + identifier + "\" and anchor apple generic and certificate leaf[subject.OU] = \"" + team +
           "\"";
}
const std::string driverRequirement = requirementFor("org.fenwold.harlune.driver", "ABCDE12345");

// The seal tool as the build and the install script run it, from beside this test program.
class BundleManifestToolTest : public ::testing::Test {
protected:
    static ChildProcess::Result tool(std::vector<std::string> arguments) {
        std::error_code error;
        arguments.insert(arguments.begin(),
                         (fs::read_symlink("/proc/self/exe", error).parent_path() / "harlune-bundle-manifest").string());
        return ChildProcess::run(std::move(arguments));
    }
    static ChildProcess::Result verify(const fs::path& bundle, const std::string& requirement = driverRequirement) {
        return tool({"--verify", "--strict", "-R", requirement, bundle.string()});
    }

    // A driver bundle with an empty folder, sealed for team ABCDE12345.
    fs::path sealedBundle(const std::string& name) {
        const auto bundle = folder.path() / name / "Harlune.driver";
        fs::create_directories(bundle / "Contents" / "Resources");
        fs::create_directories(bundle / "Contents" / "Frameworks");
        writeFile(bundle / "Contents" / "Info.plist", "hello\n");
        writeFile(bundle / "Contents" / "Resources" / "a b.txt", "");
        const auto sealed = tool({"--seal", "--identifier", "org.fenwold.harlune.driver", "--team", "ABCDE12345", bundle.string()});
        EXPECT_EQ(sealed.status, 0) << sealed.errorOutput;
        return bundle;
    }

    TemporaryFolder folder;
};

TEST_F(BundleManifestToolTest, SealsEveryFolderAndFileAndAcceptsTheUnchangedBundle) {
    const auto bundle = sealedBundle("good");
    EXPECT_EQ(readFile(bundle / BundleManifest::location),
              "identifier org.fenwold.harlune.driver\n"
              "team ABCDE12345\n"
              "folder Contents\n"
              "folder Contents/Frameworks\n"
              "folder Contents/Resources\n"
              "sha256 5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03 Contents/Info.plist\n"
              "sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 Contents/Resources/a b.txt\n");
    const auto result = verify(bundle);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errorOutput, "");
    // Modes and times are not sealed: the install script changes them on its copy.
    fs::permissions(bundle / "Contents" / "Info.plist", fs::perms::owner_read);
    EXPECT_EQ(verify(bundle).status, 0);
}

TEST_F(BundleManifestToolTest, RejectsAChangedBundleOrAnotherIdentity) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string requirement;
        std::string message;
    };
    const Case cases[] = {
        {"changed file", [](const fs::path& b) { writeFile(b / "Contents" / "Info.plist", "hellO\n"); },
         driverRequirement, "file modified: Contents/Info.plist"},
        {"missing file", [](const fs::path& b) { fs::remove(b / "Contents" / "Resources" / "a b.txt"); },
         driverRequirement, "file missing: Contents/Resources/a b.txt"},
        {"extra file", [](const fs::path& b) { writeFile(b / "Contents" / "MacOS", "x"); }, driverRequirement,
         "file added: Contents/MacOS"},
        {"extra empty folder", [](const fs::path& b) { fs::create_directory(b / "Contents" / "PlugIns"); },
         driverRequirement, "folder added: Contents/PlugIns"},
        {"missing empty folder", [](const fs::path& b) { fs::remove(b / "Contents" / "Frameworks"); },
         driverRequirement, "folder missing: Contents/Frameworks"},
        {"file in place of a folder",
         [](const fs::path& b) {
             fs::remove(b / "Contents" / "Frameworks");
             writeFile(b / "Contents" / "Frameworks", "");
         },
         driverRequirement, "folder missing: Contents/Frameworks\nfile added: Contents/Frameworks"},
        {"another team", [](const fs::path&) {}, requirementFor("org.fenwold.harlune.driver", "ZYXWV98765"),
         "team \"ABCDE12345\" does not satisfy the requirement"},
        {"another identifier", [](const fs::path&) {}, requirementFor("org.example.driver", "ABCDE12345"),
         "identifier \"org.fenwold.harlune.driver\" does not satisfy the requirement"},
        {"several faults", [](const fs::path& b) { writeFile(b / "Contents" / "Info.plist", ""); writeFile(b / "new", ""); },
         requirementFor("org.fenwold.harlune.driver", "ZYXWV98765"),
         "team \"ABCDE12345\" does not satisfy the requirement\nfile modified: Contents/Info.plist\nfile added: new"},
        {"link inside", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents" / "link"); },
         driverRequirement, "holds something other than files and folders: Contents/link"},
        {"no seal", [](const fs::path& b) { fs::remove(b / BundleManifest::location); }, driverRequirement,
         "not sealed: Contents/CodeManifest is missing"},
        {"damaged seal", [](const fs::path& b) { std::ofstream(b / BundleManifest::location, std::ios::app) << "junk\n"; },
         driverRequirement, "the seal has an unknown or repeated line"},
        {"repeated folder",
         [](const fs::path& b) { std::ofstream(b / BundleManifest::location, std::ios::app) << "folder Contents\n"; },
         driverRequirement, "the seal has a damaged folder entry"},
        {"seal of another bundle", [](const fs::path& b) { writeFile(b / BundleManifest::location, "identifier x\n"); },
         driverRequirement, "the seal is incomplete"},
        {"requirement without a team", [](const fs::path&) {}, "=identifier \"org.fenwold.harlune.driver\"",
         "the requirement must name both an identifier and a team"},
    };
    for (const auto& c : cases) {
        const auto bundle = sealedBundle(c.name);
        c.change(bundle);
        const auto result = verify(bundle, c.requirement);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.errorOutput, bundle.string() + ": " + c.message + "\n") << c.name;
    }
}

TEST_F(BundleManifestToolTest, RefusesWhatItCannotSealOrRead) {
    const auto bundle = sealedBundle("bundle");
    EXPECT_EQ(tool({"--seal", "--identifier", "x", "--team", "lowercase1", bundle.string()}).status, 1);
    EXPECT_EQ(verify(folder.path() / "nowhere").status, 1);
    fs::create_symlink(bundle, folder.path() / "linked.driver");
    EXPECT_EQ(verify(folder.path() / "linked.driver").errorOutput,
              (folder.path() / "linked.driver").string() + ": not a bundle folder\n");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {"--verify", bundle.string()},
             {"--verify", "-R", driverRequirement},
             {"--verify", "--seal", "-R", driverRequirement, bundle.string()},
             {"--verify", "-R", driverRequirement, bundle.string(), "extra"},
             {"--seal", "--identifier", "x", bundle.string()},
         }) {
        EXPECT_EQ(tool(arguments).status, 2) << arguments.size();
    }
}

}  // namespace
}  // namespace harlune::platform

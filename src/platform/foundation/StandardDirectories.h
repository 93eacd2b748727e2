#pragma once

#include <filesystem>
#include <optional>

namespace harlune::platform {

// The per-user folders of the XDG base-directory convention. Relative values of the variables are
// ignored, as the convention requires. None when neither the variable nor $HOME gives a folder.
std::optional<std::filesystem::path> userConfigDirectory();  // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> userDataDirectory();    // $XDG_DATA_HOME, else ~/.local/share

// A temporary folder that only this user can reach: "harlune-<uid>" in $TMPDIR (else /tmp),
// created 0700 and accepted only when it is a real folder owned by this user with no access for
// others. When that name is taken by anything else (another user may plant a folder or a link
// there), a fresh folder with an unpredictable name is made instead, once per process.
std::filesystem::path privateTemporaryDirectory();

// A real folder (not a link) owned by this user that no one else may enter.
bool isPrivateFolder(const std::filesystem::path& folder);

}  // namespace harlune::platform

#pragma once

#include <filesystem>
#include <optional>

namespace harlune::platform {

// The per-user folders of the XDG base-directory convention. Relative values of the variables are
// ignored, as the convention requires. None when neither the variable nor $HOME gives a folder.
std::optional<std::filesystem::path> userConfigDirectory();  // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> userDataDirectory();    // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> userCacheDirectory();   // $XDG_CACHE_HOME, else ~/.cache

// "harlune-<uid>" in $TMPDIR (else /tmp): a name every process of this user finds, and any other
// user may take first.
std::filesystem::path perUserTemporaryDirectory();

// A temporary folder that only this user can reach: perUserTemporaryDirectory(), accepted only as
// makePrivateFolder accepts it. When that name is taken by anything else (another user may plant a
// folder or a link there), a fresh folder with an unpredictable name is made instead, once per
// process.
std::filesystem::path privateTemporaryDirectory();

// A real folder (not a link) owned by this user that no one else may enter, on a way that no one
// else could change (judgeFolder): no folder above it that others may write without the sticky
// bit, no entry of another user's.
bool isPrivateFolder(const std::filesystem::path& folder);

// Makes `folder` where it is missing (the folders above it as usual, itself 0700) and says whether
// it is then a private folder; one that was there already is judged the same way, never changed.
bool makePrivateFolder(const std::filesystem::path& folder);

}  // namespace harlune::platform

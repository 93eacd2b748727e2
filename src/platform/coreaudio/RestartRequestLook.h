#pragma once

namespace harlune::platform {

// What the restart watch knows when it looks, once reports have come to rest: which folder stands
// at the plug-in folder's name now, its request file, and what was reported since the last look.
// `asksRestart` is the watch's whole decision.
struct RestartRequestLook {
    // The folder at the name now, as the judgement finds it, against the folders that stood there.
    enum class Folder {
        none,     // nothing stands at the name
        refused,  // something the judgement refuses stands at it or on the way (another user's, say)
                  // or the user's own folder is refused where it stands (open to others, say)
        same,     // the user's folder that stood there at the last look
        earlier,  // a user's folder that stood there before the last look, back at the name, or
                  // the one last refused there, now set right
        another,  // a user's folder never at the name before
    };
    // The request file in that folder: not there; there as the last look saw it (`same` only);
    // there otherwise.
    enum class File { absent, seen, changed };

    Folder folder = Folder::none;
    File file = File::absent;
    // The request file was touched, as reported from the folder `same` names (only a folder of the
    // user's that stood at the name is watched for it) before any report below came: so the touch
    // was made at the name.
    bool touched = false;
    // An entry the way to the name follows (a folder or a link) was made, removed or renamed: a
    // folder may have been away and back.
    bool wayChanged = false;
    // The kernel dropped reports, or part of the way could not be watched: what the file shows is
    // all there is to go by.
    bool reportsLost = false;

    bool asksRestart() const;
};

}  // namespace harlune::platform

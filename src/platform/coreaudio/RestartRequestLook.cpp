#include "platform/coreaudio/RestartRequestLook.h"

namespace harlune::platform {

bool RestartRequestLook::asksRestart() const {
    switch (folder) {
        case Folder::refused:
            // A touch made before the user's folder left the name (the removal's, though another
            // user's folder took the name at once); not one in a folder refused where it stands,
            // which others could write.
            return touched && wayChanged;
        case Folder::none:  // taken away with its request, as the driver's removal does
        case Folder::earlier:  // nothing done in it away from the name counts
            return touched;
        case Folder::another:  // a request made before the watch got to it counts
            return touched || file != File::absent;
        case Folder::same:
            // It may have been away and back since the touches reported, unless reports were lost,
            // and then the file is all there is. A touch that left the file as the last look saw
            // it was counted then.
            if (wayChanged && !reportsLost) return touched;
            return file == File::absent ? touched : file == File::changed;
    }
    return false;
}

}  // namespace harlune::platform

#pragma once

#include <functional>

#include "platform/coreaudio/AudioTypes.h"

namespace harlune::platform {
class AudioSystem;
}

namespace harlune {

// Core Audio's add and remove property-listener calls, as a record so that every registration and
// every removal of a listener goes through the same (possibly faulty) audio system.
struct AudioPropertyListenerAPI {
    using Call = std::function<platform::OSStatus(platform::AudioObjectID object,
                                                  const platform::AudioPropertyAddress& address,
                                                  platform::AudioPropertyListenerProc proc, void* clientData)>;
    Call add;
    Call remove;

    // The audio system's own calls; `system` must outlive the record and every listener added.
    static AudioPropertyListenerAPI live(platform::AudioSystem& system);
};

}  // namespace harlune

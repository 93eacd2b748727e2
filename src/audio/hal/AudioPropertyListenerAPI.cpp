/*
 * Binds the add and remove calls to one audio system, passing arguments and statuses through
 * untouched. Both hold a reference to that system, so every copy of the record removes a listener
 * from the same system that added it.
 */
#include "audio/hal/AudioPropertyListenerAPI.h"

#include "platform/coreaudio/AudioSystem.h"

namespace harlune {

AudioPropertyListenerAPI AudioPropertyListenerAPI::live(platform::AudioSystem& system) {
    return {
        .add = [&system](platform::AudioObjectID object, const platform::AudioPropertyAddress& address,
                         platform::AudioPropertyListenerProc proc,
                         void* clientData) { return system.addPropertyListener(object, address, proc, clientData); },
        .remove = [&system](platform::AudioObjectID object, const platform::AudioPropertyAddress& address,
                            platform::AudioPropertyListenerProc proc,
                            void* clientData) { return system.removePropertyListener(object, address, proc, clientData); },
    };
}

}  // namespace harlune

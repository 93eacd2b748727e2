/*
 * Fills the record of session operations with calls on a real audio system, and checks whether a
 * record is complete. Device, aggregate and IOProc calls forward straight to the system and return
 * its status, while the reads go through the property readers, with fallbacks for two single
 * values. The two listener operations share one add and remove pair and hand the main queue along
 * with the handler. The lambdas keep references to the system and the queue, so copying the record
 * does not extend the life of either.
 */
#include "audio/hal/AudioSessionHardware.h"

#include <utility>

#include "audio/hal/PropertyReaders.h"
#include "platform/coreaudio/AudioSystem.h"

namespace harlune {

using platform::AudioDeviceIOProcID;
using platform::AudioObjectID;
namespace selector = platform::selector;
namespace scope = platform::scope;

AudioSessionHardware AudioSessionHardware::live(platform::AudioSystem& system, platform::Executor& mainQueue) {
    // Captured by value in both listener lambdas, because this local is gone once the record is
    // returned.
    auto listeners = AudioPropertyListenerAPI::live(system);
    return {
        .createAggregate = [&system](const platform::AggregateDeviceDescription& description,
                                     AudioObjectID* outDevice) {
            return system.createAggregateDevice(description, outDevice);
        },
        .destroyAggregate = [&system](AudioObjectID device) { return system.destroyAggregateDevice(device); },
        .createIOProc = [&system](AudioObjectID device, platform::AudioDeviceIOProc proc, void* clientData,
                                  AudioDeviceIOProcID* outID) {
            return system.createIOProcID(device, proc, clientData, outID);
        },
        .start = [&system](AudioObjectID device, AudioDeviceIOProcID ioProc) { return system.startDevice(device, ioProc); },
        .stop = [&system](AudioObjectID device, AudioDeviceIOProcID ioProc) { return system.stopDevice(device, ioProc); },
        .destroyIOProc = [&system](AudioObjectID device, AudioDeviceIOProcID ioProc) {
            return system.destroyIOProcID(device, ioProc);
        },
        .deviceUID = [&system](AudioObjectID device) { return readDeviceUID(system, device); },
        .bufferFrameSize = [&system](AudioObjectID device) {
            // The fallback of 0 can be told apart from a usable buffer size, whereas the 48000.0
            // of the sample rate below looks the same as a device that really runs at that rate.
            return readUInt32Property(system, device, selector::bufferFrameSize, scope::global, platform::mainElement)
                .value_or(0);
        },
        .sampleRate = [&system](AudioObjectID device) {
            return readFloat64Property(system, device, selector::nominalSampleRate, scope::global,
                                       platform::mainElement)
                .value_or(48000.0);
        },
        .outputChannelCounts = [&system](AudioObjectID device) {
            return streamChannelCounts(system, device, scope::output);
        },
        .inputStreams = [&system](AudioObjectID device) {
            return readUInt32ArrayProperty(system, device, selector::streams, scope::input, platform::mainElement);
        },
        .disableInputStream = [&system](AudioObjectID stream) {
            // The property is written from memory as a 32-bit integer, so the zero needs a
            // variable of that width to supply the address and the size. The status is dropped
            // because the operation returns nothing.
            const std::uint32_t inactive = 0;
            system.setPropertyData(stream, platform::globalAddress(selector::streamActive), sizeof inactive, &inactive);
        },
        .addStreamListener = [listeners, &mainQueue](AudioObjectID device, std::uint32_t streamScope,
                                                     PropertyListenerHandler handler) {
            // The caller picks the scope here and the selector is fixed; the format listener below
            // does the reverse, with the scope fixed to global.
            return addPropertyListener(listeners, mainQueue, device,
                                       {selector::streamLayout, streamScope, platform::mainElement},
                                       std::move(handler));
        },
        .addFormatListener = [listeners, &mainQueue](AudioObjectID device, std::uint32_t formatSelector,
                                                     PropertyListenerHandler handler) {
            return addPropertyListener(listeners, mainQueue, device, platform::globalAddress(formatSelector),
                                       std::move(handler));
        },
        .automaticScheduling = true,
    };
}

const char* AudioSessionHardware::missingOperation() const {
    // An empty std::function converts to false, which marks an operation as missing. The order of
    // the table decides which name is reported: a record without start and stop answers "start".
    // The names are string literals, so the returned pointer outlives the table. The scheduling
    // flag has no entry because both of its values are valid.
    const std::pair<bool, const char*> operations[] = {
        {bool(createAggregate), "createAggregate"},
        {bool(destroyAggregate), "destroyAggregate"},
        {bool(createIOProc), "createIOProc"},
        {bool(start), "start"},
        {bool(stop), "stop"},
        {bool(destroyIOProc), "destroyIOProc"},
        {bool(deviceUID), "deviceUID"},
        {bool(bufferFrameSize), "bufferFrameSize"},
        {bool(sampleRate), "sampleRate"},
        {bool(outputChannelCounts), "outputChannelCounts"},
        {bool(inputStreams), "inputStreams"},
        {bool(disableInputStream), "disableInputStream"},
        {bool(addStreamListener), "addStreamListener"},
        {bool(addFormatListener), "addFormatListener"},
    };
    for (const auto& [present, name] : operations) {
        if (!present) return name;
    }
    return nullptr;
}

}  // namespace harlune

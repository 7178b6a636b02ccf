/*
 * Finds out whether there is an output by opening it and closing it again.
 */
#include "platform/audio_device.h"

namespace quillet {

bool audio_device_available() {
    AudioDevice* device = open_audio_device();
    if (!device) return false;
    device->close();
    return true;
}

}  // namespace quillet

// Raw data resources of an executable module, for the player's resource source.
#pragma once

#include <cstdint>

namespace quillet {

struct ResourceBytes {
    const uint8_t* data;  // the loaded resource, valid while the module stays loaded
    uint32_t length;      // bytes; 0 when not found
};

// The RCDATA resource `name` (a name or an integer resource identifier) of the module whose
// handle is `module` (0: the program itself). Length 0 where it does not exist or the
// platform has no executable resources.
ResourceBytes find_data_resource(const void* name, uintptr_t module);

}  // namespace quillet

// POSIX has no executable resources: every lookup finds nothing.
#include "platform/module_resource.h"

namespace quillet {

ResourceBytes find_data_resource(const void*, uintptr_t) { return {nullptr, 0}; }

}  // namespace quillet

// Win32 data resources: FindResource, SizeofResource and LoadResource; the loaded resource is
// used in place.
#include "platform/module_resource.h"

#include <windows.h>

namespace quillet {

namespace {
// RT_RCDATA in its single-byte form, whatever UNICODE says.
const char* const kRawDataType = MAKEINTRESOURCEA(10);
}  // namespace

ResourceBytes find_data_resource(const void* name, uintptr_t module) {
    auto instance = reinterpret_cast<HMODULE>(module);
    HRSRC found = FindResourceA(instance, static_cast<const char*>(name), kRawDataType);
    if (!found) return {nullptr, 0};
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded) return {nullptr, 0};
    return {static_cast<const uint8_t*>(LockResource(loaded)),
            static_cast<uint32_t>(SizeofResource(instance, found))};
}

}  // namespace quillet

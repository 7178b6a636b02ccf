/*
 * Takes zero-filled blocks of one fixed size straight from Windows and releases them whole.
 */
#include "platform/bulk_memory.h"

#include <windows.h>

namespace quillet {

void* bulk_alloc() { return VirtualAlloc(nullptr, kBulkBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void bulk_free(void* block) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace quillet

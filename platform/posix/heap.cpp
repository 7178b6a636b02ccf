// POSIX private heap: an arena of large zeroed chunks, carved front to back and released in
// one pass. Blocks larger than a chunk get a chunk of their own.
#include "platform/heap.h"

#include <cstdint>
#include <cstdlib>

namespace quillet {

namespace {
constexpr size_t kChunkBytes = 1 << 20;
constexpr size_t kAlign = 16;

struct Chunk {
    Chunk* next;
    size_t size;  // usable bytes after the header
    size_t used;
};
constexpr size_t kHeader = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);

Chunk* new_chunk(size_t size) {
    auto* chunk = static_cast<Chunk*>(std::calloc(1, kHeader + size));
    if (chunk) chunk->size = size;
    return chunk;
}
}  // namespace

struct Heap {
    Chunk* chunks;
};

Heap* heap_create() { return static_cast<Heap*>(std::calloc(1, sizeof(Heap))); }

void* heap_alloc(Heap* heap, size_t size) {
    if (!heap) return nullptr;
    size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    if (rounded < size) return nullptr;
    Chunk* chunk = heap->chunks;
    if (!chunk || chunk->size - chunk->used < rounded) {
        if (rounded > SIZE_MAX - kHeader) return nullptr;
        Chunk* fresh = new_chunk(rounded > kChunkBytes ? rounded : kChunkBytes);
        if (!fresh) return nullptr;
        if (chunk && rounded > kChunkBytes) {
            // Keep the partly used chunk current for the small blocks that follow.
            fresh->next = chunk->next;
            chunk->next = fresh;
            fresh->used = rounded;
            return reinterpret_cast<uint8_t*>(fresh) + kHeader;
        }
        fresh->next = chunk;
        heap->chunks = chunk = fresh;
    }
    void* block = reinterpret_cast<uint8_t*>(chunk) + kHeader + chunk->used;
    chunk->used += rounded;
    return block;
}

void heap_destroy(Heap* heap) {
    if (!heap) return;
    for (Chunk* chunk = heap->chunks; chunk;) {
        Chunk* next = chunk->next;
        std::free(chunk);
        chunk = next;
    }
    std::free(heap);
}

}  // namespace quillet

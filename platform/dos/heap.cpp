// The heap of the real-mode program: the memory between the end of the program and its
// stack (see com.ld), kept as an address-ordered list of free blocks. Blocks are handed out
// first fit in units of 8 bytes; a freed block is merged with free neighbours, so the
// largest free block is an honest answer to what a single allocation can get.
#include "platform/heap.h"

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace {

struct FreeBlock {
    FreeBlock* next;
    uint32_t size;  // bytes, a multiple of granule
};

constexpr uint32_t granule = 8;
static_assert(sizeof(FreeBlock) <= granule, "a free block's record must fit in one granule");

FreeBlock* free_list;
bool heap_ready;

uint32_t rounded(uint16_t size) {
    const uint32_t bytes = size == 0 ? granule : size;
    return (bytes + granule - 1) / granule * granule;
}

void heap_prepare() {
    if (heap_ready) {
        return;
    }
    heap_ready = true;
    free_list = reinterpret_cast<FreeBlock*>(__heap_start);
    free_list->next = nullptr;
    free_list->size = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__heap_end) -
                                            reinterpret_cast<uintptr_t>(__heap_start));
}

char* block_end(FreeBlock* block) {
    return reinterpret_cast<char*>(block) + block->size;
}

}  // namespace

namespace platform {

void* heap_alloc(uint16_t size) {
    heap_prepare();
    const uint32_t need = rounded(size);
    for (FreeBlock** link = &free_list; *link != nullptr; link = &(*link)->next) {
        FreeBlock* block = *link;
        if (block->size < need) {
            continue;
        }
        if (block->size == need) {
            *link = block->next;
        } else {
            // Hand out the front; the rest stays free in the same place in the list.
            FreeBlock* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + need);
            rest->next = block->next;
            rest->size = block->size - need;
            *link = rest;
        }
        return block;
    }
    return nullptr;
}

void heap_free(void* memory, uint16_t size) {
    if (memory == nullptr) {
        return;
    }
    heap_prepare();
    FreeBlock* freed = static_cast<FreeBlock*>(memory);
    freed->size = rounded(size);

    FreeBlock* before = nullptr;
    FreeBlock* after = free_list;
    while (after != nullptr && after < freed) {
        before = after;
        after = after->next;
    }
    freed->next = after;
    if (after != nullptr && block_end(freed) == reinterpret_cast<char*>(after)) {
        freed->size += after->size;
        freed->next = after->next;
    }
    if (before == nullptr) {
        free_list = freed;
    } else if (block_end(before) == reinterpret_cast<char*>(freed)) {
        before->size += freed->size;
        before->next = freed->next;
    } else {
        before->next = freed;
    }
}

uint32_t heap_max_avail() {
    heap_prepare();
    uint32_t largest = 0;
    for (const FreeBlock* block = free_list; block != nullptr; block = block->next) {
        if (block->size > largest) {
            largest = block->size;
        }
    }
    return largest;
}

}  // namespace platform

// The program's heap: the memory between the end of the program and its stack.
#pragma once

#include <stdint.h>

namespace platform {

// Returns nullptr when no free block of size bytes exists.
void* heap_alloc(uint16_t size);

// Gives back a block taken by heap_alloc, with the size it was taken with.
void heap_free(void* block, uint16_t size);

// The size of the largest free block.
uint32_t heap_max_avail();

}  // namespace platform

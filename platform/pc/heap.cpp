// The heap services of platform/heap.h on the software PC.
#include "platform/heap.h"

#include "platform/pc/heap_arena.h"
#include "platform/pc/machine.h"

namespace platform {

// The 16-bit size widens to the arena's 32 bits, so rounding it up cannot wrap.
void* heap_alloc(uint16_t size) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    return machine.heap().alloc(size);
}

// A block the arena rejects aborts the whole process; no error comes back to the caller.
void heap_free(void* block, uint16_t size) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.heap().free(block, size);
}

uint32_t heap_max_avail() {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    return machine.heap().max_avail();
}

}  // namespace platform

// Segment registers and far memory for code built with -m16. Compiled code keeps DS = ES =
// SS = CS (a .COM program's single segment) and never uses FS, so far reads go through FS.
#pragma once

#include <stdint.h>

#include "platform/far_ptr.h"

namespace dos {

inline uint16_t code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// A pointer into the program's segment as a segment:offset address.
inline FarPtr near_to_far(const void* near_pointer) {
    return FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(near_pointer)), code_segment()};
}

inline uint8_t far_read_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline uint16_t far_read_word(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline void far_write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}

}  // namespace dos

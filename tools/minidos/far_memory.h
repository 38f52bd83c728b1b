// Memory outside the kernel's segment: the programs' blocks, the BIOS data area, the
// interrupt vector table and the text screen. Kernel code keeps DS = ES = SS = CS and leaves
// FS to these accesses (platform/dos/segments.h has the reads and the word write).
#pragma once

#include <stdint.h>

#include "platform/dos/segments.h"
#include "tools/minidos/facts.h"

namespace minidos {

inline void far_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "b"(offset), "q"(value)
                 : "memory");
}

inline uint32_t far_read_dword(uint16_t segment, uint16_t offset) {
    return uint32_t{dos::far_read_word(segment, offset)} |
           uint32_t{dos::far_read_word(segment, static_cast<uint16_t>(offset + 2))} << 16;
}

inline void far_write_dword(uint16_t segment, uint16_t offset, uint32_t value) {
    dos::far_write_word(segment, offset, static_cast<uint16_t>(value));
    dos::far_write_word(segment, static_cast<uint16_t>(offset + 2),
                        static_cast<uint16_t>(value >> 16));
}

// The interrupt vector table at 0000:0000, four bytes a vector, offset first.
constexpr uint16_t vector_table_segment = 0;
constexpr uint16_t vector_bytes = 4;

inline uint32_t read_vector(uint8_t vector) {
    return far_read_dword(vector_table_segment, static_cast<uint16_t>(vector * vector_bytes));
}

// Interrupts stay off while the two words change, so no interrupt meets half a vector.
inline void write_vector(uint8_t vector, uint32_t segment_offset) {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
    far_write_dword(vector_table_segment, static_cast<uint16_t>(vector * vector_bytes),
                    segment_offset);
    if ((flags & interrupt_flag) != 0) {
        asm volatile("sti" ::: "memory");
    }
}

constexpr uint32_t far_address(uint16_t segment, uint16_t offset) {
    return uint32_t{segment} << 16 | offset;
}

}  // namespace minidos

// The registers of the program that called INT 21h, as the kernel's entry saved them. The
// services read their arguments here and leave their answers here; the entry loads them
// back, with FLAGS, when it returns to the program. 32-bit registers are saved whole: the
// programs are -m16 code that keeps values in the upper halves across DOS calls.
#pragma once

#include <stdint.h>

#include "tools/minidos/facts.h"

namespace minidos {

struct CallerRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es, fs, gs;
    uint16_t ss, flags;
    uint32_t esp;

    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
    uint16_t cx() const { return static_cast<uint16_t>(ecx); }
    uint16_t dx() const { return static_cast<uint16_t>(edx); }
    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(eax); }
    uint8_t dl() const { return static_cast<uint8_t>(edx); }

    void set_ax(uint16_t value) { eax = (eax & 0xFFFF0000U) | value; }
    void set_bx(uint16_t value) { ebx = (ebx & 0xFFFF0000U) | value; }
    void set_cx(uint16_t value) { ecx = (ecx & 0xFFFF0000U) | value; }
    void set_dx(uint16_t value) { edx = (edx & 0xFFFF0000U) | value; }
    void set_al(uint8_t value) { eax = (eax & 0xFFFFFF00U) | value; }

    // A call that succeeded clears the carry flag; one that failed sets it and answers the
    // DOS error code in AX.
    void succeed() { flags = static_cast<uint16_t>(flags & ~carry_flag); }
    void fail(uint16_t error) {
        flags = static_cast<uint16_t>(flags | carry_flag);
        set_ax(error);
    }
};

}  // namespace minidos

// Filled by the INT 21h entry (kernel_entry.cpp), whose assembly names these offsets.
extern "C" minidos::CallerRegisters minidos_caller;
static_assert(__builtin_offsetof(minidos::CallerRegisters, ds) == 28);
static_assert(__builtin_offsetof(minidos::CallerRegisters, ss) == 36);
static_assert(__builtin_offsetof(minidos::CallerRegisters, flags) == 38);
static_assert(__builtin_offsetof(minidos::CallerRegisters, esp) == 40);

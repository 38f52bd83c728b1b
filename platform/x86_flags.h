// The FLAGS register as the processor generations differ in it, which is how a real-mode
// program tells an 8086 or a 286 from a 386 without any instruction they lack.
#pragma once

#include <stdint.h>

namespace x86_flags {

// Bits 12-15: IOPL (12-13), NT (14) and a reserved bit (15). An 8086, 8088 or 80186 keeps all
// four set whatever POPF loads; a 286 in real mode keeps them all clear; a 386 or later lets
// POPF change them.
constexpr uint16_t generation_bits = 0xF000;
constexpr uint16_t below_generation_bits = static_cast<uint16_t>(~generation_bits);

}  // namespace x86_flags

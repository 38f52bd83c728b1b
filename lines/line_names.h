// The names that the trace and the line scripts give the modem lines, with their bits (MSR
// bits for the lines the far end drives, MCR bits for those the PC drives).
#pragma once

#include <cstdint>

#include "platform/uart_regs.h"

namespace lines {

struct NamedLine {
    std::uint8_t bit;
    const char* name;
};

inline constexpr NamedLine status_line_names[] = {
    {uart::msr_bits::cts, "cts"},
    {uart::msr_bits::dsr, "dsr"},
    {uart::msr_bits::ri, "ri"},
    {uart::msr_bits::dcd, "dcd"},
};

inline constexpr NamedLine control_line_names[] = {
    {uart::mcr_bits::dtr, "dtr"},
    {uart::mcr_bits::rts, "rts"},
};

}  // namespace lines

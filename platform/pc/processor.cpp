#include "platform/pc/processor.h"

namespace pc {
namespace {

// Where the BIOS's own handlers sit: every vector starts out pointing into the ROM.
constexpr std::uint16_t bios_segment = 0xF000;
constexpr std::uint16_t bios_handlers_offset = 0xE000;
constexpr std::uint16_t bios_handler_stride = 4;
// The segment in which the program's hardware interrupt entries appear to live.
constexpr std::uint16_t entry_segment = 0x0EC0;
constexpr std::uint16_t entry_offset = 0x0100;
constexpr std::uint16_t entry_stride = 0x10;

}  // namespace

Processor::Processor() {
    for (std::size_t n = 0; n < vectors_.size(); ++n) {
        vectors_[n] =
            FarPtr{static_cast<std::uint16_t>(bios_handlers_offset + n * bios_handler_stride),
                   bios_segment};
    }
}

FarPtr Processor::register_entry(platform::InterruptBody body) {
    std::size_t index = 0;
    while (index < entries_.size() && entries_[index] != body) {
        ++index;
    }
    if (index == entries_.size()) {
        entries_.push_back(body);
    }
    return FarPtr{static_cast<std::uint16_t>(entry_offset + index * entry_stride), entry_segment};
}

platform::InterruptBody Processor::entry_body(FarPtr address) const {
    if (address.segment != entry_segment || address.offset < entry_offset) {
        return nullptr;
    }
    std::size_t distance = address.offset - entry_offset;
    std::size_t index = distance / entry_stride;
    if (distance % entry_stride != 0 || index >= entries_.size()) {
        return nullptr;
    }
    return entries_[index];
}

}  // namespace pc

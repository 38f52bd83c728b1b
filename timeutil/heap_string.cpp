// Saved strings on the heap: n + 2 bytes holding the length, the characters and the length
// again as a guard byte.
#include "timeutil/heap_string.h"

#include "platform/hardware.h"
#include "platform/heap.h"
#include "text/program_end.h"
#include "text/text_stream.h"

namespace {

// Below this much room beyond the string itself the heap counts as nearly exhausted.
constexpr uint32_t heap_margin = 100;

// A saved string of n characters: the length at offset 0, the characters from offset 1, and
// the length again as a guard byte after them.
constexpr uint16_t length_offset = 0;
constexpr uint16_t chars_offset = 1;
constexpr uint16_t guard_offset(uint8_t n) {
    return static_cast<uint16_t>(chars_offset + n);
}
constexpr uint16_t block_size(uint8_t n) {
    return static_cast<uint16_t>(guard_offset(n) + 1);
}

void warn_out_of_heap(StrView text) {
    text_write_str(output_stream, "out of heap, savestr: [");
    text_write_str(output_stream, text);
    text_write_str(output_stream, "]");
    text_writeln_end(output_stream);
}

}  // namespace

__attribute__((noinline)) void savestr(SavedString& holder, StrView text) {
    // Copied first: the text may be the holder's own block, which is released next.
    String255 copy;
    copy.assign(text);
    const uint8_t n = copy.length;
    free_string(holder);
    if (platform::heap_max_avail() < n + heap_margin) {
        warn_out_of_heap(copy);
    }
    auto* block = static_cast<uint8_t*>(platform::heap_alloc(block_size(n)));
    if (block == nullptr) {
        run_error(error_heap_overflow, platform::code_place(__builtin_return_address(0)));
    }
    block[length_offset] = n;
    for (uint16_t i = 0; i < n; ++i) {
        block[chars_offset + i] = static_cast<uint8_t>(copy.chars[i]);
    }
    block[guard_offset(n)] = n;
    holder = block;
}

__attribute__((noinline)) void free_string(SavedString& holder) {
    if (holder == nullptr) {
        return;
    }
    const uint8_t n = holder[length_offset];
    if (holder[guard_offset(n)] != n) {
        run_error(error_damaged_string, platform::code_place(__builtin_return_address(0)));
    }
    platform::heap_free(holder, block_size(n));
    holder = nullptr;
}

// KEYS.COM: puts keys into the BIOS keyboard buffer for the program that runs next, as if
// they had been typed. Each argument is one key: a single character, or one of the names
// ESC, ENTER, F1, CTRL-C. Exit code 1 when the buffer is full.
#include "platform/key_words.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

namespace {

struct NamedKey {
    const char* name;
    uint16_t code;
};

constexpr NamedKey named_keys[] = {
    {"ESC", key::esc},
    {"ENTER", key::enter},
    {"F1", function_key(1)},
    {"CTRL-C", key::ctrl_c},
};

// INT 16h AH=05h: store keystroke; AL = 1 when the buffer is full.
bool store_key(uint16_t code) {
    uint16_t ax = make_word(bios::keyboard_store, 0);
    uint16_t cx = code;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+c"(cx)
                 : [interrupt] "i"(bios::keyboard_int)
                 : "cc");
    return low_byte(ax) == 0;
}

uint16_t key_code(const String255& word) {
    for (const NamedKey& key : named_keys) {
        // cppcheck-suppress useStlAlgorithm ; freestanding: no <algorithm>
        if (word == StrView(key.name)) {
            return key.code;
        }
    }
    return static_cast<uint8_t>(word.chars[0]);
}

}  // namespace

void program_main() {
    const uint16_t count = param_count();
    for (uint16_t n = 1; n <= count; ++n) {
        String255 word;
        param_str(n, word);
        if (!store_key(key_code(word))) {
            tool::finish(1);
        }
    }
    tool::finish(0);
}

// The keyboard through the BIOS keyboard services, so that a redirected standard input does
// not change where keys come from.
#include "console/keyboard.h"

#include "platform/bios.h"
#include "platform/word_bytes.h"

uint8_t pending_scan = 0;

uint8_t read_key() {
    if (pending_scan != 0) {
        const uint8_t scan = pending_scan;
        pending_scan = 0;
        return scan;
    }
    const uint16_t key = platform::bios_read_key();
    const uint8_t character = low_byte(key);
    // An extended key has no character: hand out 0 now and its scan code on the next call.
    if (character == 0) {
        pending_scan = high_byte(key);
    }
    return character;
}

bool key_pressed() {
    // The BIOS is asked even when a scan code is pending.
    const bool waiting = platform::bios_key_waiting();
    return waiting || pending_scan != 0;
}

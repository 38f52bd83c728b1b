// PC BIOS video and keyboard services and the two multitaskers' calls, for the real-mode
// program. BIOS implementations differ in what they leave intact, so every register a call
// is given is also declared as changed by it.
#include "platform/bios.h"

#include "platform/service_numbers.h"
#include "platform/word_bytes.h"

namespace platform {

// INT 10h AH=02h: set cursor position.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    uint16_t ax = make_word(bios::video_set_cursor, 0);
    uint16_t bx = make_word(page, 0);
    uint16_t dx = make_word(row, column);
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+b"(bx), "+d"(dx)
                 : [interrupt] "i"(bios::video_int)
                 : "cc");
}

// INT 10h AH=03h: read cursor position and shape.
void bios_read_cursor(uint8_t page, uint8_t& row, uint8_t& column) {
    uint16_t ax = make_word(bios::video_read_cursor, 0);
    uint16_t bx = make_word(page, 0);
    uint16_t cx;
    uint16_t dx;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+b"(bx), "=c"(cx), "=d"(dx)
                 : [interrupt] "i"(bios::video_int)
                 : "cc");
    row = high_byte(dx);
    column = low_byte(dx);
}

// INT 10h AH=06h: scroll window up. Some BIOSes lose BP and DS in this call; both are saved
// around it.
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
    uint16_t ax = make_word(bios::video_scroll_up, lines);
    uint16_t bx = make_word(attribute, 0);
    uint16_t cx = make_word(top, left);
    uint16_t dx = make_word(bottom, right);
    asm volatile("pushl %%ebp\n\tpushw %%ds\n\tint %[interrupt]\n\tpopw %%ds\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : [interrupt] "i"(bios::video_int)
                 : "cc", "memory");
}

// INT 10h AH=09h: write character and attribute at the cursor.
void bios_write_char_attr(uint8_t ch, uint8_t page, uint8_t attribute, uint16_t count) {
    uint16_t ax = make_word(bios::video_write_char_attr, ch);
    uint16_t bx = make_word(page, attribute);
    uint16_t cx = count;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+b"(bx), "+c"(cx)
                 : [interrupt] "i"(bios::video_int)
                 : "cc");
}

// INT 16h AH=00h: wait for a key and take it.
uint16_t bios_read_key() {
    uint16_t ax = make_word(bios::keyboard_read, 0);
    asm volatile("int %[interrupt]" : "+a"(ax) : [interrupt] "i"(bios::keyboard_int) : "cc");
    return ax;
}

// INT 16h AH=01h: keyboard status; the zero flag is clear when a key is waiting.
bool bios_key_waiting() {
    uint16_t ax = make_word(bios::keyboard_status, 0);
    bool waiting;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "=@ccnz"(waiting)
                 : [interrupt] "i"(bios::keyboard_int));
    return waiting;
}

// INT 15h AX=1022h, BX=0: DESQview get version. Without DESQview the BIOS answers with the
// carry flag set and BX untouched, so BX stays 0.
uint16_t desqview_get_version() {
    uint16_t ax = multitasker::desqview_get_version;
    uint16_t bx = 0;
    asm volatile("int %[interrupt]"
                 : "+a"(ax), "+b"(bx)
                 : [interrupt] "i"(bios::system_int)
                 : "cc");
    return bx;
}

// INT 15h AX=1000h: DESQview pause.
void desqview_pause() {
    uint16_t ax = multitasker::desqview_pause;
    asm volatile("int %[interrupt]"
                 : "+a"(ax)
                 : [interrupt] "i"(bios::system_int)
                 : "cc", "memory");
}

// INT FEh AX=0001h: DoubleDOS give away time.
void doubledos_give_time() {
    uint16_t ax = multitasker::doubledos_give_time;
    asm volatile("int %[interrupt]"
                 : "+a"(ax)
                 : [interrupt] "i"(multitasker::doubledos_int)
                 : "cc", "memory");
}

}  // namespace platform

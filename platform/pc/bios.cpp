// The BIOS and multitasker services of platform/bios.h on the software PC.
#include "platform/bios.h"

#include <tuple>

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "platform/service_numbers.h"
#include "platform/word_bytes.h"

namespace platform {
namespace {

// The start of a service: the machine is touched, then the call is logged.
pc::Machine& enter(std::uint8_t interrupt, std::uint16_t ax, std::uint16_t bx = 0,
                   std::uint16_t cx = 0, std::uint16_t dx = 0) {
    pc::Machine& machine = pc::current_machine();
    machine.touch();
    machine.log_service(pc::ServiceCall{interrupt, ax, bx, cx, dx});
    return machine;
}

constexpr const char* no_more_keys =
    "the program waits for a key, but no more keys will come (no terminal; --keys is "
    "exhausted)";
constexpr int no_more_keys_exit_code = 3;

}  // namespace

// INT 10h AH=02h: set cursor position.
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    pc::Machine& machine = enter(bios::video_int, make_word(bios::video_set_cursor, 0),
                                 make_word(page, 0), 0, make_word(row, column));
    if (page == bios::default_page) {
        machine.screen().set_cursor(row, column);
    } else {
        machine.screen().set_hidden_page_cursor(page, row, column);
    }
}

// INT 10h AH=03h: read cursor position.
void bios_read_cursor(uint8_t page, uint8_t& row, uint8_t& column) {
    pc::Machine& machine =
        enter(bios::video_int, make_word(bios::video_read_cursor, 0), make_word(page, 0));
    if (page == bios::default_page) {
        row = machine.screen().cursor_row();
        column = machine.screen().cursor_column();
    } else {
        std::tie(row, column) = machine.screen().hidden_page_cursor(page);
    }
}

// INT 10h AH=06h: scroll window up.
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                    uint8_t right) {
    enter(bios::video_int, make_word(bios::video_scroll_up, lines), make_word(attribute, 0),
          make_word(top, left), make_word(bottom, right))
        .screen()
        .scroll_up(lines, attribute, top, left, bottom, right);
}

// INT 10h AH=09h: write character and attribute at the cursor. Pages other than 0 are not
// shown, so what goes there is not kept.
void bios_write_char_attr(uint8_t ch, uint8_t page, uint8_t attribute, uint16_t count) {
    pc::Machine& machine = enter(bios::video_int, make_word(bios::video_write_char_attr, ch),
                                 make_word(page, attribute), count);
    if (page == bios::default_page) {
        machine.screen().write_char_attr(ch, attribute, count);
    }
}

// INT 16h AH=00h: wait for a key and take it. The wait is an idle point; a wait that no key
// can ever end stops the run instead of hanging.
uint16_t bios_read_key() {
    pc::Machine& machine = enter(bios::keyboard_int, make_word(bios::keyboard_read, 0));
    pc::Keyboard& keyboard = machine.keyboard();
    while (!keyboard.key_waiting()) {
        if (!keyboard.more_keys_may_come()) {
            machine.fail_run(no_more_keys, no_more_keys_exit_code);
        }
        machine.idle();
    }
    const uint16_t key = *keyboard.take();
    if (machine.on_key_taken) {
        machine.on_key_taken();
    }
    return key;
}

// INT 16h AH=01h: key status.
bool bios_key_waiting() {
    return enter(bios::keyboard_int, make_word(bios::keyboard_status, 0)).keyboard().key_waiting();
}

// INT 15h AX=1022h, BX=0: DESQview get version.
uint16_t desqview_get_version() {
    const pc::Machine& machine = enter(bios::system_int, multitasker::desqview_get_version);
    return machine.config().multitasker == pc::MultitaskerKind::desqview
               ? multitasker::desqview_2_version
               : 0;
}

// INT 15h AX=1000h: DESQview pause.
void desqview_pause() {
    enter(bios::system_int, multitasker::desqview_pause).idle();
}

// INT FEh AX=0001h: DoubleDOS give away time.
void doubledos_give_time() {
    enter(multitasker::doubledos_int, multitasker::doubledos_give_time).idle();
}

}  // namespace platform

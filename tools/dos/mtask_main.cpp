// MTASK.COM: a stand-in for the two multitaskers that a waiting program gives its time to,
// counting the calls the program makes. The first invocation stays resident; later ones talk
// to the resident copy, found through the INT FEh vector it holds.
//   MTASK NONE               plain DOS: the probes reach the BIOS and DOS, which deny both
//   MTASK DV                 DESQview: INT 15h AX=1022h answers BX=0200h (version 2.00)
//   MTASK DD                 DoubleDOS: INT 21h AX=E400h answers AL=1
//   MTASK REPORT FILE LABEL  appends the counts since the last mode was chosen to FILE:
//     LABEL probe15=n pause15=n probe21=n give_fe=n
// Choosing a mode also sets every count back to 0. INT 15h AX=1000h (DESQview's pause) and
// INT FEh AX=0001h (DoubleDOS's give-time call) are counted in every mode; the stand-in
// answers them itself where its multitasker is present, and passes the pause on to the BIOS
// otherwise. INT FEh AX=0001h is always answered here, as plain DOS may have no handler
// behind that vector at all. Every other call goes on to the handler that was there before.
// Exit code 1 for a wrong command line, a report without a resident copy, or a file error.
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "text/command_line.h"
#include "tools/dos/dos_file.h"

extern "C" {
FarPtr mtask_previous_bios;  // the INT 15h, 21h and FEh handlers the hooks call on to
FarPtr mtask_previous_dos;
FarPtr mtask_previous_doubledos;
uint16_t mtask_mode;       // mode_none, mode_desqview or mode_doubledos
uint32_t mtask_counts[4];  // indexed by the Count values below
extern const char mtask_signature[];
void mtask_bios_hook();
void mtask_dos_hook();
void mtask_doubledos_hook();
}

namespace {

constexpr uint16_t mode_none = 0;
constexpr uint16_t mode_desqview = 1;
constexpr uint16_t mode_doubledos = 2;

// Top-level assembly takes no operands, so the function numbers, answers and modes that the
// hooks need become assembler symbols here, made from their named constants. Nothing calls
// this function: only the assembler reads its body, and the linker drops its code.
// cppcheck-suppress unusedFunction ; the assembler alone reads it
[[gnu::used]] void name_hook_facts() {
    asm(".set desqview_get_version, %c0\n\t"
        ".set desqview_pause, %c1\n\t"
        ".set doubledos_status, %c2\n\t"
        ".set doubledos_give_time, %c3\n\t"
        ".set mode_desqview, %c4\n\t"
        ".set mode_doubledos, %c5\n\t"
        ".set desqview_version, %c6\n\t"
        ".set doubledos_running, %c7"
        :
        : "i"(multitasker::desqview_get_version), "i"(multitasker::desqview_pause),
          "i"(dos::doubledos_status), "i"(multitasker::doubledos_give_time), "i"(mode_desqview),
          "i"(mode_doubledos), "i"(multitasker::desqview_2_version),
          "i"(multitasker::doubledos_present_1));
}

}  // namespace

// The counts sit at mtask_counts + 4 * Count.
asm(R"(
    .code16
    .text

    .globl mtask_signature
mtask_signature:
    .ascii "MTASK stand-in\0"

    # INT 15h: DESQview's get-version call and its pause.
    .globl mtask_bios_hook
mtask_bios_hook:
    cmpw $desqview_get_version, %ax
    jne .Lnot_version
    addl $1, %cs:mtask_counts
    cmpw $mode_desqview, %cs:mtask_mode
    jne .Lpass_bios
    movw $desqview_version, %bx
    iret
.Lnot_version:
    cmpw $desqview_pause, %ax
    jne .Lpass_bios
    addl $1, %cs:mtask_counts+4
    cmpw $mode_desqview, %cs:mtask_mode
    jne .Lpass_bios
    iret
.Lpass_bios:
    ljmp *%cs:mtask_previous_bios

    # INT 21h: DoubleDOS's status call.
    .globl mtask_dos_hook
mtask_dos_hook:
    cmpw $doubledos_status, %ax
    jne .Lpass_dos
    addl $1, %cs:mtask_counts+8
    cmpw $mode_doubledos, %cs:mtask_mode
    jne .Lpass_dos
    movb $doubledos_running, %al
    iret
.Lpass_dos:
    ljmp *%cs:mtask_previous_dos

    # INT FEh: DoubleDOS's give-time call.
    .globl mtask_doubledos_hook
mtask_doubledos_hook:
    cmpw $doubledos_give_time, %ax
    jne .Lpass_doubledos
    addl $1, %cs:mtask_counts+12
    iret
.Lpass_doubledos:
    ljmp *%cs:mtask_previous_doubledos
    .code16gcc
)");

namespace {

enum Count : uint8_t { probe15, pause15, probe21, give_fe, count_kinds };
constexpr const char* count_names[count_kinds] = {
    " probe15=", " pause15=", " probe21=", " give_fe="};

uint16_t near(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

void hook(uint8_t vector, FarPtr& previous, void (*handler)()) {
    previous = platform::dos_get_vector(vector);
    platform::dos_set_vector(vector, dos::near_to_far(reinterpret_cast<const void*>(handler)));
}

// The segment of the resident copy, or 0 when none is installed: it holds the INT FEh vector
// with this program's hook offset and signature, as the same file loads at the same offsets.
uint16_t resident_segment() {
    const FarPtr vector = platform::dos_get_vector(multitasker::doubledos_int);
    if (vector.offset != near(reinterpret_cast<const void*>(&mtask_doubledos_hook))) {
        return 0;
    }
    for (uint16_t i = 0; mtask_signature[i] != '\0'; ++i) {
        const uint16_t at = static_cast<uint16_t>(near(mtask_signature) + i);
        if (dos::far_read_byte(vector.segment, at) != static_cast<uint8_t>(mtask_signature[i])) {
            return 0;
        }
    }
    return vector.segment;
}

uint16_t count_offset(uint8_t kind) {
    return static_cast<uint16_t>(near(&mtask_counts[kind]));
}

// Sets the resident copy's mode and its counts back to 0, with interrupts off so that no
// call is counted under the old mode after the reset.
void choose_mode(uint16_t segment, uint16_t mode) {
    asm volatile("cli" ::: "memory");
    for (uint8_t kind = 0; kind < count_kinds; ++kind) {
        dos::far_write_word(segment, count_offset(kind), 0);
        dos::far_write_word(segment, static_cast<uint16_t>(count_offset(kind) + 2), 0);
    }
    dos::far_write_word(segment, near(&mtask_mode), mode);
    asm volatile("sti" ::: "memory");
}

[[noreturn]] void report(uint16_t segment) {
    if (segment == 0) {
        tool::finish(1);
    }
    tool::Report report;
    tool::take_report_words(2, report);
    tool::Line line;
    const uint16_t handle = tool::open_report(report, line);
    for (uint8_t kind = 0; kind < count_kinds; ++kind) {
        const uint16_t low = dos::far_read_word(segment, count_offset(kind));
        const uint16_t high =
            dos::far_read_word(segment, static_cast<uint16_t>(count_offset(kind) + 2));
        line.text(count_names[kind]);
        line.decimal(static_cast<uint32_t>(high) << 16 | low);
    }
    line.write(handle);
    tool::file_close(handle);
    tool::finish(0);
}

bool parse_mode(const String255& word, uint16_t& mode) {
    if (word == StrView("NONE")) {
        mode = mode_none;
    } else if (word == StrView("DV")) {
        mode = mode_desqview;
    } else if (word == StrView("DD")) {
        mode = mode_doubledos;
    } else {
        return false;
    }
    return true;
}

}  // namespace

void program_main() {
    String255 word;
    param_str(1, word);
    const uint16_t segment = resident_segment();
    if (word == StrView("REPORT")) {
        report(segment);
    }
    uint16_t mode;
    if (!parse_mode(word, mode)) {
        tool::finish(1);
    }
    if (segment != 0) {
        choose_mode(segment, mode);
        tool::finish(0);
    }
    mtask_mode = mode;
    hook(bios::system_int, mtask_previous_bios, &mtask_bios_hook);
    hook(dos::function_int, mtask_previous_dos, &mtask_dos_hook);
    hook(multitasker::doubledos_int, mtask_previous_doubledos, &mtask_doubledos_hook);
    tool::stay_resident();
}

// Giving idle time to DESQview or DoubleDOS; which one runs is found out on the first call.
#include "timeutil/multitasker.h"

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/service_numbers.h"

uint8_t multitasker_kind = multitasker_unknown;

void detect_multitasker() {
    // DESQview answers its version call with a non-zero BX; then DoubleDOS is not asked.
    if (platform::desqview_get_version() != 0) {
        multitasker_kind = multitasker_desqview;
        return;
    }
    const uint8_t status = platform::dos_doubledos_status();
    const bool doubledos =
        status == multitasker::doubledos_present_1 || status == multitasker::doubledos_present_2;
    multitasker_kind = doubledos ? multitasker_doubledos : multitasker_none;
}

void give_up_time() {
    if (multitasker_kind == multitasker_unknown) {
        detect_multitasker();
    }
    switch (multitasker_kind) {
        case multitasker_desqview:
            platform::desqview_pause();
            break;
        case multitasker_doubledos:
            platform::doubledos_give_time();
            break;
        default:
            // Plain DOS: nobody to give the time to. The waiting loops read the clock next,
            // which is where the software PC lets its time move on.
            break;
    }
}

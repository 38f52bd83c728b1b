// Giving idle time to DESQview or DoubleDOS when the program runs under one of them.
#pragma once

#include <stdint.h>

enum : uint8_t {
    multitasker_desqview = 0,
    multitasker_doubledos = 1,
    multitasker_none = 2,
    multitasker_unknown = 3,
};

extern uint8_t multitasker_kind;  // multitasker_unknown until the first give_up_time

void detect_multitasker();
void give_up_time();

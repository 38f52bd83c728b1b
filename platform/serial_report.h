// What the serial driver tells the platform that no register shows: a received byte that
// found the receive ring full and was dropped. DOS has no use for it (platform/dos/ does
// nothing); the software PC hands it to the launcher, whose trace marks where bytes were lost.
#pragma once

#include <stdint.h>

namespace platform {

void note_ring_full(uint8_t byte);

}  // namespace platform

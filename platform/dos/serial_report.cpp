// DOS keeps no record of the bytes the driver dropped.
#include "platform/serial_report.h"

namespace platform {

void note_ring_full(uint8_t /*byte*/) {}

}  // namespace platform

// The ring discipline shared by the receive and transmit rings. Slots are numbered from 1 to
// com_ring_size and both indices step from the last slot back to the first; head == tail on
// both an empty and a full ring, and count tells the two apart. Callers hold interrupts off
// (or run inside the handler) around each call. The three steps of a byte are made in place
// wherever they are used: they run once for every byte that crosses the line.
#pragma once

#include "serial/com.h"

[[gnu::always_inline]] inline int16_t com_ring_next(int16_t index) {
    return index >= com_ring_size ? int16_t{1} : static_cast<int16_t>(index + 1);
}

[[gnu::always_inline]] inline void com_ring_store(com_ring& ring, uint8_t byte) {
    ++ring.count;
    ring.buffer[ring.head - 1] = byte;
    ring.head = com_ring_next(ring.head);
}

[[gnu::always_inline]] inline uint8_t com_ring_take(com_ring& ring) {
    const uint8_t byte = ring.buffer[ring.tail - 1];
    ring.tail = com_ring_next(ring.tail);
    --ring.count;
    return byte;
}

// Empties the ring; the buffer's contents stay as they are.
inline void com_ring_reset(com_ring& ring) {
    ring.head = 1;
    ring.tail = 1;
    ring.count = 0;
}

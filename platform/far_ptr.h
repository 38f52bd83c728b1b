// A real-mode segment:offset address, as interrupt vectors and error places hold it.
#pragma once

#include <stdint.h>

struct FarPtr {
    uint16_t offset;
    uint16_t segment;

    constexpr bool is_nil() const { return offset == 0 && segment == 0; }
    constexpr bool operator==(const FarPtr& other) const {
        return offset == other.offset && segment == other.segment;
    }
};

constexpr FarPtr nil_far_ptr{0, 0};

// The ASCII control characters that the text layer and its devices act on.
#pragma once

#include <stdint.h>

namespace ascii {

constexpr uint8_t bel = 7;
constexpr uint8_t bs = 8;
constexpr uint8_t lf = 10;
constexpr uint8_t cr = 13;

}  // namespace ascii

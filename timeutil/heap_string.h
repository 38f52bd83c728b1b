// Saved strings: a heap copy of a string in n + 2 bytes (length, characters, length again
// as a guard), reached through a holder that is null when it holds nothing.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"

using SavedString = uint8_t*;  // the holder's type

void savestr(SavedString& holder, StrView text);
void free_string(SavedString& holder);

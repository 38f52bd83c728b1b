// Command-line arguments from the command tail and variables from the environment block.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"

// Arguments are the words of the command tail: runs of characters above the space character,
// separated by spaces or control characters.
uint16_t param_count();
// Argument n (1-based); empty when there is no such argument.
void param_str(uint16_t n, String255& argument);
// The value of an environment variable (name compared in capitals with "=" after it), or
// empty when there is none.
void get_env(StrView name, String255& value);

// How the program's one argument names its port: only its first character counts. "1" is COM1
// and "2" COM2; the digit minus port_digit_base is the driver's port index, and "0" (index -1)
// is COM1 too. The launcher reads the same rule to take that port's line before the program
// runs.
#pragma once

constexpr char port_digit_base = '1';
constexpr char port_digits[] = {'0', '1', '2'};

// Programs: loading a .COM file into a memory block with its PSP and environment, running
// it, and ending it. The memory arena holds two blocks, the environment and the program.
#pragma once

#include <stdint.h>

namespace minidos {

enum class RunResult { ended, not_found, too_large, no_handles };

// Runs the .COM program name ("TRELLMOD.COM") with the command tail (text after the name,
// blank first) and handle 1 on a new file named redirect, or on the console when that is
// null. exit_code is the program's when it ended.
RunResult program_run(const char* name, const char* tail, const char* redirect, uint8_t& exit_code);

// INT 21h AH=00h, AH=4Ch and INT 20h: ends the running program with the exit code.
[[noreturn]] void program_terminate(uint8_t exit_code);

// INT 21h AH=4Ah: resizes the block at segment to paragraphs. Returns 0 or a DOS error
// code, with the largest size the block can have in largest.
uint16_t memory_resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);

}  // namespace minidos

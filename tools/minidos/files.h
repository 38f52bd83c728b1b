// Files and handles. The console is the one device; every file a program creates lives only
// as records on the debug console (#CREATE, #WRITE), from which the test puts it together
// again, so a file has a name, a size and open handles but no stored bytes. The kernel
// remembers the names created since boot, so a file can be opened again and appended to.
//
// As in DOS, a program's handle is an index into the handle table in its PSP, whose entry
// names an open-file slot; handles 0, 1 and 2 start on the console, and the run list's
// "> FILE" points handle 1 at a new file.
#pragma once

#include <stdint.h>

namespace minidos {

// Each returns 0 or a DOS error code.
uint16_t file_create(const char* name, uint16_t& handle);
uint16_t file_open(const char* name, uint8_t mode, uint16_t& handle);
uint16_t file_close(uint16_t handle);
// Writes count bytes from segment:offset; written is what was taken.
uint16_t file_write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                    uint16_t& written);
uint16_t file_seek(uint16_t handle, uint8_t origin, int32_t distance, uint32_t& position);
uint16_t file_device_info(uint16_t handle, uint16_t& info);

// Sets up the handle table of a new program in its PSP: 0, 1 and 2 on the console, or 1 on
// a newly created file when redirect names one. Returns 0 or a DOS error code.
uint16_t handles_start(uint16_t psp, const char* redirect);
// Closes every handle the program in psp still holds, as DOS does when a program ends.
void handles_end(uint16_t psp);

// The console's output: the BIOS teletype, and a #WRITE record for the test.
void console_write(uint16_t segment, uint16_t offset, uint16_t count);

}  // namespace minidos

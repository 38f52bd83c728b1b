// The boot floppy's FAT12 file system, read through the BIOS (INT 13h): finding a file in
// the root directory by its 8.3 name and copying it into memory. Nothing is ever written.
#pragma once

#include <stdint.h>

namespace minidos {

struct FloppyFile {
    uint16_t first_cluster;
    uint32_t size;
};

// Reads the boot sector's parameters and the first FAT. False when the floppy cannot be read
// or its layout does not fit the kernel's buffers.
bool floppy_open(uint8_t drive);

// Looks up a name such as "TRELLMOD.COM" (any case) in the root directory.
bool floppy_find(const char* name, FloppyFile& file);

// Copies the whole file to segment:offset, at most capacity bytes; false on a read error or
// when the file is larger.
bool floppy_load(const FloppyFile& file, uint16_t segment, uint16_t offset, uint32_t capacity);

}  // namespace minidos

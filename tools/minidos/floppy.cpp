// FAT12 on the boot floppy, read a sector at a time through the BIOS.
#include "tools/minidos/floppy.h"

#include "platform/dos/segments.h"
#include "platform/word_bytes.h"
#include "tools/minidos/facts.h"
#include "tools/minidos/far_memory.h"

namespace minidos {

namespace {

// The BIOS parameter block in the boot sector.
namespace bpb {
constexpr uint16_t bytes_per_sector = 0x0B;     // word
constexpr uint16_t sectors_per_cluster = 0x0D;  // byte
constexpr uint16_t reserved_sectors = 0x0E;     // word: sectors before the first FAT
constexpr uint16_t fat_count = 0x10;            // byte
constexpr uint16_t root_entries = 0x11;         // word
constexpr uint16_t sectors_per_fat = 0x16;      // word
constexpr uint16_t sectors_per_track = 0x18;    // word
constexpr uint16_t heads = 0x1A;                // word
}  // namespace bpb

// A root directory entry.
namespace entry {
constexpr uint16_t bytes = 32;
constexpr uint16_t name = 0x00;  // 11 bytes: name and extension, blank-padded
constexpr uint16_t name_bytes = 11;
constexpr uint16_t base_name_bytes = 8;
constexpr uint16_t attributes = 0x0B;
constexpr uint16_t first_cluster = 0x1A;  // word
constexpr uint16_t size = 0x1C;           // dword
constexpr uint8_t end_of_directory = 0x00;
constexpr uint8_t deleted = 0xE5;
constexpr uint8_t attribute_volume_label = 0x08;
constexpr uint8_t attribute_directory = 0x10;
}  // namespace entry

constexpr uint16_t first_data_cluster = 2;
constexpr uint16_t fat12_last_cluster = 0xFF8;  // this and above: the end of a chain
constexpr uint16_t fat12_entry_mask = 0x0FFF;
constexpr uint8_t fat12_odd_shift = 4;
constexpr uint16_t fat_buffer_sectors = 9;  // a 1.44 MB floppy's FAT

uint8_t sector[sector_bytes];
uint8_t fat[fat_buffer_sectors * sector_bytes];

struct Layout {
    uint8_t drive;
    uint16_t sectors_per_track;
    uint16_t heads;
    uint16_t sectors_per_cluster;
    uint16_t fat_start;
    uint16_t sectors_per_fat;
    uint16_t root_start;
    uint16_t root_sectors;
    uint16_t data_start;
} layout;

uint16_t word_at(const uint8_t* bytes, uint16_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t dword_at(const uint8_t* bytes, uint16_t offset) {
    return word_at(bytes, offset) | uint32_t{word_at(bytes, static_cast<uint16_t>(offset + 2))}
                                        << 16;
}

// INT 13h AH=02h: read one sector into buffer (in the kernel's segment, which ES is).
bool bios_read_sector(uint8_t drive, uint16_t cylinder, uint8_t head, uint8_t sector_number,
                      uint8_t* buffer) {
    uint16_t ax = make_word(disk_read, 1);
    // A floppy has fewer than 256 cylinders: CH holds the whole number, CL bits 6-7 stay 0.
    const uint16_t cx = make_word(static_cast<uint8_t>(cylinder), sector_number);
    const uint16_t dx = make_word(head, drive);
    bool failed;
    asm volatile("int %[vector]"
                 : "+a"(ax), "=@ccc"(failed)
                 : [vector] "i"(disk_int),
                   "b"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(buffer))), "c"(cx), "d"(dx)
                 : "memory");
    return !failed;
}

// INT 13h AH=00h: reset the disk system after a failed read.
void bios_reset_disk(uint8_t drive) {
    uint16_t ax = static_cast<uint16_t>(disk_reset << 8);
    asm volatile("int %[vector]" : "+a"(ax) : [vector] "i"(disk_int), "d"(uint16_t{drive}) : "cc");
}

// Sector numbers count from 0 across the whole floppy; the BIOS wants cylinder, head and a
// sector number counted from 1 within the track.
bool read_sector(uint16_t lba, uint8_t* buffer) {
    const uint16_t track = static_cast<uint16_t>(lba / layout.sectors_per_track);
    const uint8_t number = static_cast<uint8_t>(lba % layout.sectors_per_track + 1);
    const uint16_t cylinder = static_cast<uint16_t>(track / layout.heads);
    const uint8_t head = static_cast<uint8_t>(track % layout.heads);
    for (uint8_t attempt = 0; attempt < disk_read_tries; ++attempt) {
        if (bios_read_sector(layout.drive, cylinder, head, number, buffer)) {
            return true;
        }
        bios_reset_disk(layout.drive);
    }
    return false;
}

// The FAT12 entry of a cluster: 12 bits, two entries packed into three bytes.
uint16_t next_cluster(uint16_t cluster) {
    const uint16_t offset = static_cast<uint16_t>(cluster + cluster / 2);
    const uint16_t pair = word_at(fat, offset);
    return (cluster & 1) != 0 ? static_cast<uint16_t>(pair >> fat12_odd_shift)
                              : static_cast<uint16_t>(pair & fat12_entry_mask);
}

// "run.txt" becomes "RUN     TXT", the form of a directory entry's name.
bool to_entry_name(const char* name, char* out) {
    for (uint16_t i = 0; i < entry::name_bytes; ++i) {
        out[i] = ' ';
    }
    uint16_t at = 0;
    uint16_t limit = entry::base_name_bytes;
    for (; *name != '\0'; ++name) {
        char c = *name;
        if (c == '.') {
            if (at > entry::base_name_bytes) {
                return false;
            }
            at = entry::base_name_bytes;
            limit = entry::name_bytes;
            continue;
        }
        if (at >= limit) {
            return false;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        out[at++] = c;
    }
    return at > 0;
}

bool entry_matches(const uint8_t* record, const char* wanted) {
    if ((record[entry::attributes] &
         (entry::attribute_volume_label | entry::attribute_directory)) != 0) {
        return false;
    }
    for (uint16_t i = 0; i < entry::name_bytes; ++i) {
        if (record[entry::name + i] != static_cast<uint8_t>(wanted[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool floppy_open(uint8_t drive) {
    layout.drive = drive;
    // The boot sector is read with a geometry that is right for sector 0 on any floppy.
    layout.sectors_per_track = 1;
    layout.heads = 1;
    if (!read_sector(0, sector) || word_at(sector, bpb::bytes_per_sector) != sector_bytes) {
        return false;
    }
    layout.sectors_per_track = word_at(sector, bpb::sectors_per_track);
    layout.heads = word_at(sector, bpb::heads);
    layout.sectors_per_cluster = sector[bpb::sectors_per_cluster];
    layout.fat_start = word_at(sector, bpb::reserved_sectors);
    layout.sectors_per_fat = word_at(sector, bpb::sectors_per_fat);
    layout.root_start =
        static_cast<uint16_t>(layout.fat_start + sector[bpb::fat_count] * layout.sectors_per_fat);
    layout.root_sectors =
        static_cast<uint16_t>(word_at(sector, bpb::root_entries) * entry::bytes / sector_bytes);
    layout.data_start = static_cast<uint16_t>(layout.root_start + layout.root_sectors);
    if (layout.sectors_per_fat > fat_buffer_sectors || layout.sectors_per_track == 0 ||
        layout.heads == 0) {
        return false;
    }
    for (uint16_t i = 0; i < layout.sectors_per_fat; ++i) {
        if (!read_sector(static_cast<uint16_t>(layout.fat_start + i), fat + i * sector_bytes)) {
            return false;
        }
    }
    return true;
}

bool floppy_find(const char* name, FloppyFile& file) {
    char wanted[entry::name_bytes];
    if (!to_entry_name(name, wanted)) {
        return false;
    }
    for (uint16_t s = 0; s < layout.root_sectors; ++s) {
        if (!read_sector(static_cast<uint16_t>(layout.root_start + s), sector)) {
            return false;
        }
        for (uint16_t at = 0; at < sector_bytes; at = static_cast<uint16_t>(at + entry::bytes)) {
            const uint8_t* record = sector + at;
            if (record[entry::name] == entry::end_of_directory) {
                return false;
            }
            if (record[entry::name] != entry::deleted && entry_matches(record, wanted)) {
                file.first_cluster = word_at(record, entry::first_cluster);
                file.size = dword_at(record, entry::size);
                return true;
            }
        }
    }
    return false;
}

bool floppy_load(const FloppyFile& file, uint16_t segment, uint16_t offset, uint32_t capacity) {
    if (file.size > capacity) {
        return false;
    }
    uint32_t left = file.size;
    uint16_t cluster = file.first_cluster;
    while (left > 0) {
        if (cluster < first_data_cluster || cluster >= fat12_last_cluster) {
            return false;
        }
        const uint16_t first = static_cast<uint16_t>(
            layout.data_start + (cluster - first_data_cluster) * layout.sectors_per_cluster);
        for (uint16_t s = 0; s < layout.sectors_per_cluster && left > 0; ++s) {
            if (!read_sector(static_cast<uint16_t>(first + s), sector)) {
                return false;
            }
            const uint16_t count = left < sector_bytes ? static_cast<uint16_t>(left) : sector_bytes;
            for (uint16_t i = 0; i < count; ++i) {
                far_write_byte(segment, static_cast<uint16_t>(offset + i), sector[i]);
            }
            left -= count;
            // Whole sectors advance the segment, so the offset never wraps.
            segment = static_cast<uint16_t>(segment + sector_bytes / paragraph_bytes);
        }
        cluster = next_cluster(cluster);
    }
    return true;
}

}  // namespace minidos

// Files and handles: the open-file slots, the names created since boot and the console.
#include "tools/minidos/files.h"

#include "platform/dos/segments.h"
#include "platform/service_numbers.h"
#include "tools/minidos/debug_console.h"
#include "tools/minidos/facts.h"
#include "tools/minidos/far_memory.h"
#include "tools/minidos/video.h"

namespace minidos {

namespace {

constexpr uint8_t name_capacity = 13;  // "NAMENAME.EXT" and its NUL
constexpr uint8_t known_file_capacity = 16;
constexpr uint8_t slot_capacity = 16;
// Kept for the console: open_handle starts its search at slot 1, so no file ever lands here.
constexpr uint8_t console_slot = 0;
// Also what find_known returns for an unknown name. It lies above every index into known_files, so
// it can't be mistaken for one.
constexpr uint8_t no_file = 0xFF;
constexpr char console_name[] = "CON";

// Entries are only added, never removed or moved, so the index an OpenSlot holds stays good. The
// size is the furthest position written since the file was last created.
struct KnownFile {
    char name[name_capacity];
    uint32_t size;
};

struct OpenSlot {
    // Belongs to the slot, not the handle: handles that share a slot also share the position.
    uint32_t position;
    uint8_t users;  // handles that name the slot; 0 when free
    uint8_t file;   // index into known_files, or no_file for the console
    bool written;
};

KnownFile known_files[known_file_capacity];
// Not reset when a program starts or ends, which is how a later program can open a file that an
// earlier one created.
uint8_t known_file_count;
OpenSlot slots[slot_capacity];
// Counts all console output since boot. It is separate from the console slot's own position, so a
// seek on a console handle doesn't disturb the positions in the #WRITE records.
uint32_t console_position;

// The running program's PSP, whose handle table the services use.
uint16_t current_psp;

// The loop stops at the first difference or at the end of a, so the last comparison is true only
// when both names end together: "AB" against "ABC" compares NUL with 'C' and fails.
bool same_name(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Copies a file name in capitals; false when it does not fit.
bool copy_name(const char* name, char* out) {
    uint8_t length = 0;
    for (; name[length] != '\0'; ++length) {
        // Leaves room for the NUL: twelve characters pass, a thirteenth fails. On failure out has
        // no NUL, so callers must not use it.
        if (length + 1 >= name_capacity) {
            return false;
        }
        char c = name[length];
        out[length] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out[length] = '\0';
    // An empty name counts as a failure too.
    return length > 0;
}

uint8_t find_known(const char* name) {
    for (uint8_t i = 0; i < known_file_count; ++i) {
        if (same_name(known_files[i].name, name)) {
            return i;
        }
    }
    return no_file;
}

// Doesn't check the handle. Callers keep it below psp::handle_slots, or the access would fall
// outside the table.
uint8_t table_entry(uint16_t handle) {
    return dos::far_read_byte(current_psp, static_cast<uint16_t>(psp::handle_table + handle));
}

void set_table_entry(uint16_t handle, uint8_t slot) {
    far_write_byte(current_psp, static_cast<uint16_t>(psp::handle_table + handle), slot);
}

// The slot that a handle names, or slot_capacity when the handle is not open.
uint8_t slot_of(uint16_t handle) {
    if (handle >= psp::handle_slots) {
        return slot_capacity;
    }
    const uint8_t slot = table_entry(handle);
    // The unused mark must not index slots, so the range is tested before the user count is read.
    return (slot < slot_capacity && slots[slot].users > 0) ? slot : slot_capacity;
}

// Takes a free slot for the file and the lowest free handle for the slot.
uint16_t open_handle(uint8_t file, uint16_t& handle) {
    uint8_t slot = 1;
    while (slot < slot_capacity && slots[slot].users > 0) {
        ++slot;
    }
    uint16_t free_handle = 0;
    while (free_handle < psp::handle_slots && table_entry(free_handle) != psp::unused_handle) {
        ++free_handle;
    }
    // Both searches are done before anything is changed, so a failure leaves the slots and the
    // handle table as they were.
    if (slot == slot_capacity || free_handle == psp::handle_slots) {
        return dos::error_too_many_open_files;
    }
    slots[slot] = OpenSlot{0, 1, file, false};
    set_table_entry(free_handle, slot);
    handle = free_handle;
    return 0;
}

}  // namespace

uint16_t file_create(const char* name, uint16_t& handle) {
    char upper[name_capacity];
    if (!copy_name(name, upper)) {
        return dos::error_file_not_found;
    }
    uint8_t file = find_known(upper);
    if (file == no_file) {
        if (known_file_count == known_file_capacity) {
            return dos::error_too_many_open_files;
        }
        file = known_file_count++;
        // The name has already passed copy_name once, so it fits and the result needs no check.
        copy_name(upper, known_files[file].name);
    }
    const uint16_t error = open_handle(file, handle);
    // An existing file is emptied only once a handle is secured; if none is free, its size stays
    // and no #CREATE record goes out.
    if (error == 0) {
        known_files[file].size = 0;
        record_create(known_files[file].name);
    }
    return error;
}

uint16_t file_open(const char* name, uint8_t mode, uint16_t& handle) {
    char upper[name_capacity];
    if (!copy_name(name, upper)) {
        return dos::error_file_not_found;
    }
    // This comes before the lookup, so opening for reading is denied even when the name is
    // unknown.
    if ((mode & dos::open_mode_mask) == 0) {
        // Nothing here can be read back: the files' bytes went to the debug console.
        return dos::error_access_denied;
    }
    const uint8_t file = find_known(upper);
    // The new slot starts at position 0, so a program that wants to append has to seek to the end
    // first.
    return file == no_file ? dos::error_file_not_found : open_handle(file, handle);
}

uint16_t file_close(uint16_t handle) {
    const uint8_t slot = slot_of(handle);
    if (slot == slot_capacity) {
        return dos::error_invalid_handle;
    }
    // The slot is free again once its last handle is closed. The file's name and size stay in
    // known_files.
    --slots[slot].users;
    set_table_entry(handle, psp::unused_handle);
    return 0;
}

void console_write(uint16_t segment, uint16_t offset, uint16_t count) {
    record_write(console_name, console_position, count);
    debug_far_bytes(segment, offset, count);
    console_position += count;
    for (uint16_t i = 0; i < count; ++i) {
        video_teletype(dos::far_read_byte(segment, static_cast<uint16_t>(offset + i)));
    }
}

uint16_t file_write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                    uint16_t& written) {
    written = 0;
    const uint8_t slot = slot_of(handle);
    if (slot == slot_capacity) {
        return dos::error_invalid_handle;
    }
    OpenSlot& open = slots[slot];
    if (open.file == no_file) {
        console_write(segment, offset, count);
    } else {
        KnownFile& file = known_files[open.file];
        // The header carries the position before this write, and the bytes must follow it
        // directly, with no other record in between.
        record_write(file.name, open.position, count);
        debug_far_bytes(segment, offset, count);
        open.position += count;
        // Writing inside the file leaves its size alone: with size 100, 10 bytes at 50 change
        // nothing, while 10 bytes at 95 make it 105.
        if (open.position > file.size) {
            file.size = open.position;
        }
    }
    open.written = true;
    written = count;
    return 0;
}

uint16_t file_seek(uint16_t handle, uint8_t origin, int32_t distance, uint32_t& position) {
    const uint8_t slot = slot_of(handle);
    if (slot == slot_capacity) {
        return dos::error_invalid_handle;
    }
    OpenSlot& open = slots[slot];
    int32_t base = 0;
    if (origin == dos::seek_from_current) {
        base = static_cast<int32_t>(open.position);
    } else if (origin == dos::seek_from_end) {
        // The console has no size, so its end counts as 0.
        base = open.file == no_file ? 0 : static_cast<int32_t>(known_files[open.file].size);
    } else if (origin != dos::seek_from_start) {
        return dos::error_invalid_function;
    }
    const int32_t target = base + distance;
    // A target before the start is held at 0: position 10 and distance -25 give 0. A target past
    // the end is accepted, and the size grows only when something is written there.
    open.position = target < 0 ? 0 : static_cast<uint32_t>(target);
    position = open.position;
    return 0;
}

uint16_t file_device_info(uint16_t handle, uint16_t& info) {
    const uint8_t slot = slot_of(handle);
    if (slot == slot_capacity) {
        return dos::error_invalid_handle;
    }
    if (slots[slot].file == no_file) {
        info = dos::device_info_is_device | dos::device_info_not_eof |
               dos::device_info_fast_output | dos::device_info_console_output |
               dos::device_info_console_input;
    } else {
        // Drive A: is drive number 0 in the low bits.
        info = slots[slot].written ? 0 : dos::device_info_not_written;
    }
    return 0;
}

uint16_t handles_start(uint16_t psp, const char* redirect) {
    // Has to come first, because the table helpers below work on current_psp.
    current_psp = psp;
    for (uint16_t handle = 0; handle < psp::handle_slots; ++handle) {
        set_table_entry(handle, psp::unused_handle);
    }
    // The count is set afresh, then raised once for each of the three standard handles, so it ends
    // at 3.
    slots[console_slot].users = 0;
    slots[console_slot].file = no_file;
    for (uint16_t handle = dos::stdin_handle; handle <= dos::stderr_handle; ++handle) {
        set_table_entry(handle, console_slot);
        ++slots[console_slot].users;
    }
    if (redirect == nullptr) {
        return 0;
    }
    // The file takes the lowest free handle, 3, which then becomes handle 1.
    uint16_t handle = 0;
    const uint16_t error = file_create(redirect, handle);
    if (error != 0) {
        return error;
    }
    // Handle 1 leaves the console, whose count drops to 2. The file's slot keeps its count of 1,
    // since its entry only moves from one handle to another; file_close on the old handle would
    // free the slot while handle 1 still names it.
    --slots[console_slot].users;
    set_table_entry(dos::stdout_handle, table_entry(handle));
    set_table_entry(handle, psp::unused_handle);
    return 0;
}

void handles_end(uint16_t psp) {
    current_psp = psp;
    for (uint16_t handle = 0; handle < psp::handle_slots; ++handle) {
        // Handles that aren't open just return an error, which is ignored here. Closing the others
        // releases their slots for the next program.
        file_close(handle);
    }
}

}  // namespace minidos

// The door environment's start-up values: cleared areas, the host exchange record, the
// factor table, the start time, the first three arguments, the door file paths and the
// command interpreter's path.
#include "door/door.h"

#include "text/command_line.h"
#include "timeutil/clock.h"
#include "timeutil/paths.h"

DoorData door;

namespace {

constexpr uint8_t blank = ' ';
constexpr char no_arg3_initial = '-';
constexpr int16_t sentinel_value = -99;
// A directory argument of this length, such as the drive root "C:\", loses its last character.
constexpr uint8_t shortened_dir_length = 3;

void fill(void* area, uint16_t size, uint8_t value) {
    auto* bytes = static_cast<uint8_t*>(area);
    for (uint16_t i = 0; i < size; ++i) {
        bytes[i] = value;
    }
}

void clear(void* area, uint16_t size) {
    fill(area, size, 0);
}

// Copies text into the host record at offset, without a length prefix.
void put_host_field(uint16_t offset, StrView text) {
    for (uint16_t i = 0; i < text.length; ++i) {
        door.host_exchange_record[offset + i] = text.data[i];
    }
}

void clear_areas() {
    clear(door.door_area_400, sizeof door.door_area_400);
    clear(&door.door_area_152, sizeof door.door_area_152);  // makes heap_text_ref null
    clear(door.door_area_3160, sizeof door.door_area_3160);
    clear(door.door_area_2386, sizeof door.door_area_2386);
    clear(door.door_area_802, sizeof door.door_area_802);
    clear(door.door_area_202b, sizeof door.door_area_202b);
    clear(door.door_area_202a, sizeof door.door_area_202a);
}

// Only the first byte is set: for a bounded string that is its length, so it becomes empty.
void clear_values() {
    door.door_value_1.clear();
    door.door_value_2.clear();
    door.door_value_3.clear();
    door.door_value_4.clear();
    door.door_value_5.clear();
    door.door_value_6.clear();
    door.door_value_7.clear();
    door.stacked_keys.clear();
    door.door_value_8.clear();
}

void init_factor_table() {
    for (int key = factor_first_key; key <= factor_last_key; ++key) {
        FactorEntry& entry = door.factor_table[key - factor_first_key];
        entry.entry_count = 0;
        entry.factor_1 = real48_one;
        entry.factor_2 = real48_one;
    }
    door.current_factor_key = factor_first_key;
    door.current_factor_entry = door.factor_table[door.current_factor_key - factor_first_key];
}

void read_arguments() {
    String255 argument;
    param_str(1, argument);
    door.door_arg1.assign(argument);
    param_str(2, argument);
    door.door_dir.assign(argument);
    if (door.door_dir.length == shortened_dir_length) {
        --door.door_dir.length;
    }
    param_str(3, door.door_arg3);
    door.door_arg3_initial = door.door_arg3.empty() ? no_arg3_initial : door.door_arg3.chars[0];
}

void make_door_paths() {
    make_path(door.door_bat_path, door.door_dir, "$DOOR.BAT");
    make_path(door.door_log_path, door.door_dir, "$DOOR.LOG");
    make_path(door.door_nam_path, door.door_dir, "$DOOR.NAM");
    make_path(door.host_file_path, door.door_dir, "PCBOARD.SYS");
}

}  // namespace

void door_init() {
    fill(door.host_exchange_record, host_record_size, blank);
    clear_areas();
    clear_values();
    door.abort_count = 0;
    put_host_field(host_record::flag_text, "-1");
    door.door_sentinel = sentinel_value;
    put_host_field(host_record::connect_text, "Local");
    put_host_field(host_record::port_speed_text, "19200");
    init_factor_table();
    door.door_start_seconds = seconds_of_day();
    read_arguments();
    // The cleared area holds a null holder, so savestr has nothing to release first.
    SavedString holder = door.door_area_152.heap_text_ref();
    savestr(holder, StrView());
    door.door_area_152.set_heap_text_ref(holder);
    make_door_paths();
    String255 comspec;
    get_env("COMSPEC", comspec);
    door.comspec_path.assign(comspec);
}

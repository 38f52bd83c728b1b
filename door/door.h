// The door environment: the data a bulletin-board door keeps about its host system and its
// own run, laid out in one record so that it lies in memory in this order.
#pragma once

#include <stdint.h>

#include "text/bounded_string.h"
#include "timeutil/heap_string.h"

// A 6-byte real: byte 0 the exponent biased by 129 (0 means 0), bytes 1-5 the fraction,
// least significant first, sign in the top bit of byte 5.
struct Real48 {
    // Only ever copied whole: nothing in this program reads a real's parts.
    // cppcheck-suppress unusedStructMember
    uint8_t bytes[6];
};
constexpr Real48 real48_one{{0x81, 0, 0, 0, 0, 0}};

struct FactorEntry {
    uint16_t entry_count;
    Real48 factor_1;
    Real48 factor_2;
};
static_assert(sizeof(FactorEntry) == 14, "a factor entry is 14 bytes");

constexpr char factor_first_key = 0x30;                                 // "0"
constexpr char factor_last_key = 0x5B;                                  // "["
constexpr int factor_entries = factor_last_key - factor_first_key + 1;  // 44

// 152 cleared bytes with the saved-string holder at byte 14. The holder is copied in and out
// because a host pointer need not be aligned at that offset.
struct DoorArea152 {
    static constexpr uint16_t holder_offset = 14;
    uint8_t bytes[152];

    SavedString heap_text_ref() const {
        SavedString holder;
        __builtin_memcpy(&holder, bytes + holder_offset, sizeof holder);
        return holder;
    }
    void set_heap_text_ref(SavedString holder) {
        __builtin_memcpy(bytes + holder_offset, &holder, sizeof holder);
    }
};
static_assert(DoorArea152::holder_offset + sizeof(SavedString) <= 152, "the holder fits");
static_assert(sizeof(DoorArea152) == 152, "door area 152 keeps its size");

constexpr uint16_t host_record_size = 128;

// Fields of the 128-byte host exchange record, by their offsets.
namespace host_record {
constexpr uint16_t flag_text = 0;         // 2 bytes
constexpr uint16_t port_speed_text = 13;  // 5 bytes
constexpr uint16_t connect_text = 18;     // 5 bytes
}  // namespace host_record

using DoorValue = BoundedString<80>;

struct DoorData {
    uint16_t abort_count;
    DoorArea152 door_area_152;
    char host_exchange_record[host_record_size];
    uint8_t door_area_400[400];
    uint8_t door_area_3160[3160];
    FactorEntry factor_table[factor_entries];
    FactorEntry current_factor_entry;
    int32_t door_start_seconds;
    char current_factor_key;
    DoorValue door_value_1;
    DoorValue door_value_2;
    DoorValue door_value_3;
    uint8_t door_area_2386[2386];
    uint8_t door_area_802[802];
    DoorValue door_value_4;
    DoorValue door_value_5;
    int16_t door_sentinel;
    uint8_t door_area_202a[202];
    uint8_t door_area_202b[202];
    DoorValue door_value_6;
    String45 comspec_path;
    DoorValue door_value_7;
    String255 door_arg3;
    String45 door_arg1;
    String45 door_dir;
    String45 door_bat_path;
    String45 door_log_path;
    String45 door_nam_path;
    String45 host_file_path;
    char door_arg3_initial;
    String255 stacked_keys;
    DoorValue door_value_8;
};

// Uninitialised until door_init runs; the serial driver writes abort_count and stacked_keys.
extern DoorData door;

void door_init();

// DOSTIME.COM FILE LABEL: appends one line to FILE with the time of day as DOS's get-time call
// gives it, and the BIOS tick count and midnight flag that the call may be derived from:
//   LABEL hh:mm:ss.cc ticks=xxxxxxxx flag=xx
// The flag is read first, because a DOS that takes its time from the BIOS clears it.
// Exit code 1 for a missing file name or a file that cannot be written.
#include "platform/dos.h"
#include "platform/dos/segments.h"
#include "platform/program_entry.h"
#include "tools/dos/bios_clock.h"
#include "tools/dos/dos_file.h"

namespace {

void add_time(tool::Line& line, const platform::DosTime& time) {
    line.text(" ");
    line.decimal(time.hours, 2);
    line.text(":");
    line.decimal(time.minutes, 2);
    line.text(":");
    line.decimal(time.seconds, 2);
    line.text(".");
    line.decimal(time.hundredths, 2);
}

}  // namespace

void program_main() {
    tool::Report report;
    tool::take_report_words(1, report);

    const uint8_t flag = dos::far_read_byte(bios_clock::data_segment, bios_clock::midnight_flag);
    const uint16_t ticks_low = dos::far_read_word(bios_clock::data_segment, bios_clock::tick_count);
    const uint16_t ticks_high =
        dos::far_read_word(bios_clock::data_segment, bios_clock::tick_count + 2);
    platform::DosTime time{};
    platform::dos_get_time(time);

    tool::Line line;
    const uint16_t handle = tool::open_report(report, line);
    add_time(line, time);
    line.text(" ticks=");
    line.hex(ticks_high, 4);
    line.hex(ticks_low, 4);
    line.text(" flag=");
    line.hex(flag, 2);
    line.write(handle);
    tool::file_close(handle);
    tool::finish(0);
}

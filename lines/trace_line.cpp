#include "lines/trace_line.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "base/line_rate.h"
#include "base/program_name.h"
#include "lines/line_names.h"
#include "lines/line_notices.h"
#include "lines/trace_format.h"
#include "platform/control_chars.h"

namespace lines {
namespace {

constexpr int nibble_bits = 4;
constexpr std::uint8_t low_nibble = 0x0F;

std::string line_event(const char* name, bool on) {
    return std::string(name) + (on ? " 1" : " 0");
}

}  // namespace

// --- TraceFile ---

base::Result<std::shared_ptr<TraceFile>> TraceFile::open(const std::string& path) {
    std::FILE* stream = std::fopen(path.c_str(), "w");
    if (stream == nullptr) {
        const int cause = errno;
        return base::fail("cannot write the trace file " + path + ": " + std::strerror(cause) +
                              " (check the directory and its permissions)",
                          cause);
    }
    auto file = std::make_shared<TraceFile>(stream, "the trace file " + path);
    file->owned_ = true;
    file->write_line(std::string(trace_format::header_line), 0);
    return file;
}

TraceFile::~TraceFile() {
    close();
}

void TraceFile::close() {
    if (!owned_ || stream_ == nullptr) {
        return;
    }
    const bool closed = std::fclose(stream_) == 0;
    const int cause = errno;
    stream_ = nullptr;
    if (!closed && !failed_) {
        failed_ = true;
        add_line_notice(name_ + " could not be written to the end (" + std::strerror(cause) +
                        "): its last events may be missing.");
    }
}

void TraceFile::fail_at(base::Nanos when, int cause) {
    failed_ = true;
    char at[32];
    std::snprintf(at, sizeof at, "%" PRId64 ".%06" PRId64,
                  static_cast<std::int64_t>(when / base::nanos_per_second),
                  static_cast<std::int64_t>((when % base::nanos_per_second) / base::nanos_per_us));
    add_line_notice(name_ + " could not be written (" + std::strerror(cause) +
                    "): it lacks every event from " + at + " s on.");
}

void TraceFile::write_line(const std::string& line, base::Nanos when) {
    if (failed_ || stream_ == nullptr) {
        return;
    }
    if (std::fprintf(stream_, "%s\n", line.c_str()) < 0 || std::fflush(stream_) != 0) {
        fail_at(when, errno);
    }
}

void TraceFile::write_event(base::Nanos when, const std::string& label, const std::string& event) {
    if (failed_ || stream_ == nullptr) {
        return;
    }
    const auto seconds = static_cast<std::int64_t>(when / base::nanos_per_second);
    const auto micros =
        static_cast<std::int64_t>((when % base::nanos_per_second) / base::nanos_per_us);
    const bool written =
        std::fprintf(stream_, "%5" PRId64 ".%06" PRId64 "%s%s %s\n", seconds, micros,
                     label.empty() ? "" : " ", label.c_str(), event.c_str()) >= 0 &&
        std::fflush(stream_) == 0;
    if (!written) {
        fail_at(when, errno);
    }
}

// --- TraceLine ---

TraceLine::TraceLine(std::unique_ptr<base::LineBackend> inner, std::shared_ptr<TraceFile> file,
                     std::string label)
    : inner_(std::move(inner)), file_(std::move(file)), label_(std::move(label)) {}

TraceLine::~TraceLine() = default;

std::string TraceLine::describe_byte(std::uint8_t byte) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text{hex[byte >> nibble_bits], hex[byte & low_nibble]};
    if (ascii::is_printable(byte)) {
        text += " '";
        if (byte == '\'' || byte == '\\') {
            text += '\\';
        }
        text += static_cast<char>(byte);
        text += '\'';
    }
    return text;
}

void TraceLine::log(const std::string& event) const {
    if (in_transmit_) {
        held_.push_back(event);
    } else if (file_) {
        // Before attach() the machine has not been switched on: its clock stands at 0.
        file_->write_event(clock_ != nullptr ? clock_->now() : 0, label_, event);
    }
}

void TraceLine::log_status_changes(std::uint8_t before, std::uint8_t after) const {
    for (const NamedLine& line : status_line_names) {
        if ((before ^ after) & line.bit) {
            log(line_event(line.name, after & line.bit));
        }
    }
}

void TraceLine::attached() {
    inner_->attach(*this, *clock_);
}

base::Status TraceLine::acquire() {
    base::Status acquired = inner_->acquire();
    if (!acquired.ok()) {
        log(std::string(trace_format::error) + " " + base::program_message(acquired.error()));
    }
    return acquired;
}

base::Status TraceLine::open() {
    base::Status opened = inner_->open();
    closed_ = false;
    // The error as the user reads it on standard error, after the program's name.
    log(opened.ok()
            ? std::string(trace_format::open)
            : std::string(trace_format::error) + " " + base::program_message(opened.error()));
    return opened;
}

void TraceLine::close() {
    if (!closed_) {
        log(std::string(trace_format::close));
    }
    closed_ = true;
    inner_->close();
}

bool TraceLine::transmit(std::uint8_t byte) {
    in_transmit_ = true;
    const bool taken = inner_->transmit(byte);
    in_transmit_ = false;
    log_if_lost();
    if (taken) {
        log(std::string(trace_format::tx) + " " + describe_byte(byte));
    }
    std::vector<std::string> reactions;
    reactions.swap(held_);
    for (const std::string& event : reactions) {
        log(event);
    }
    return taken;
}

void TraceLine::set_control(std::uint8_t mcr_lines) {
    for (const NamedLine& line : control_line_names) {
        if ((control_ ^ mcr_lines) & line.bit) {
            log(line_event(line.name, mcr_lines & line.bit));
        }
    }
    control_ = mcr_lines;
    inner_->set_control(mcr_lines);
}

void TraceLine::set_format(const base::LineFormat& format) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %" PRIu32 " %u%c%u", trace_format::format.data(),
                  format.bits_per_second, static_cast<unsigned>(format.data_bits), format.parity,
                  static_cast<unsigned>(format.stop_bits));
    log(text);
    format_ = format;
    inner_->set_format(format);
}

int TraceLine::poll_fd() const {
    return inner_->poll_fd();
}

void TraceLine::poll() {
    inner_->poll();
    log_if_lost();
}

void TraceLine::log_if_lost() {
    if (!lost_logged_ && inner_->lost()) {
        lost_logged_ = true;
        log(std::string(trace_format::lost) + " " + std::string(trace_format::lost_line));
    }
}

std::uint8_t TraceLine::initial_status() const {
    const std::uint8_t lines = inner_->initial_status();
    if (!status_logged_) {
        // The first reading: every line that is on is an event from off.
        status_logged_ = true;
        log_status_changes(0, lines);
        logged_status_ = lines;
    }
    return lines;
}

void TraceLine::line_receive(std::uint8_t byte) {
    log_arrival(byte);
    if (receiver_ != nullptr) {
        receiver_->line_receive(byte);
    }
}

void TraceLine::log_arrival(std::uint8_t byte) {
    if (clock_ == nullptr) {
        return;
    }
    const base::Nanos now = clock_->now();
    rx_free_at_ = std::max(rx_free_at_, now) + base::character_time(format_);
    schedule_at(rx_free_at_,
                [this, byte] { log(std::string(trace_format::rx) + " " + describe_byte(byte)); });
}

void TraceLine::line_status(std::uint8_t msr_lines) {
    log_status_changes(logged_status_, msr_lines);
    logged_status_ = msr_lines;
    status_logged_ = true;
    if (receiver_ != nullptr) {
        receiver_->line_status(msr_lines);
    }
}

}  // namespace lines

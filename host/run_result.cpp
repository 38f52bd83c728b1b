/*
 * Turns a run's record into JSON text and puts such text on disk. result_json gives
 * add_result_fields an empty object to fill; each value is rendered to finished JSON by a small
 * helper before field() joins it on, so quoting happens in json_string alone. The disk side has
 * two steps, meant to be called in order: take_result_path before the run, to clear the path, and
 * write_file_atomically once there is text to store. Both report failure through the returned
 * Status and share kind_of_file for their refusals.
 */
#include "host/run_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output_file.h"
#include "platform/control_chars.h"

namespace host {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence_length(const std::string& text, std::size_t i) {
    // char may be signed, so without the cast a byte such as 0xC3 would be negative and fail the
    // range tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned int min_value = 0;
    unsigned int value = 0;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which one byte
    // already holds.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1FU;
        min_value = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0FU;
        min_value = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07U;
        min_value = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // from reading past the end.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) {
            return 0;
        }
        value = value << 6 | (byte(i + k) & 0x3FU);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, under the
    // minimum 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the
    // last code point.
    return value < min_value || value > 0x10FFFF || surrogate ? 0 : length;
}

void append_escape(unsigned char c, std::string& out) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04X", c);
    out += code;
}

// What stands at a path that is not a regular file, for the messages that refuse it.
std::string kind_of_file(mode_t mode) {
    // This can only be true for a mode taken with lstat, as both callers do; stat would report the
    // link's target.
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

}  // namespace

JsonObject& JsonObject::field(const char* name, const std::string& raw_value) {
    // text_ stays empty until the first field, which brings the opening brace; later fields first
    // end the line before them with a comma. No comma is ever left trailing.
    text_ += first_ ? "{\n" : ",\n";
    text_.append(indent_, ' ');
    first_ = false;
    text_ += json_string(name) + ": " + raw_value;
    return *this;
}

std::string JsonObject::text() const {
    // The closing brace goes on a copy, so fields can still be added afterwards. An object without
    // fields gives a brace on each of two lines.
    return (first_ ? "{" : text_) + "\n}";
}

std::string string_or_null(const std::optional<std::string>& value) {
    return value ? json_string(*value) : "null";
}

namespace {

template <typename T>
std::string number_or_null(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string string_array(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i > 0 ? ", " : "") + json_string(items[i]);
    }
    return text + "]";
}

std::string command_array(const std::vector<CommandExchange>& commands) {
    if (commands.empty()) {
        return "[]";
    }
    std::string text = "[";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The fixed indents, four blanks here and two before the closing bracket, match an object
        // with the default indent of 2.
        text += i > 0 ? ",\n    " : "\n    ";
        text += "{\"command\": " + json_string(commands[i].command) +
                ", \"answers\": " + string_array(commands[i].answers) + "}";
    }
    return text + "\n  ]";
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

// An invalid byte costs one replacement character and the scan resumes at the very next byte, so
// C3 followed by "(" yields U+FFFD and then "(" rather than losing the bracket.
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < ascii::first_printable || c == '"' || c == '\\' || c == ascii::del) {
            append_escape(c, out);
            ++i;
        } else if (c < ascii::del) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = utf8_sequence_length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += replacement_character;
            ++i;
        }
    }
    return out + "\"";
}

std::string result_json(const ResultRecord& result) {
    JsonObject object;
    add_result_fields(result, object);
    return object.text() + "\n";
}

void add_result_fields(const ResultRecord& result, JsonObject& object) {
    // Absent optionals are written as null instead of being skipped, so a reader finds the same
    // keys in the same order whatever the outcome.
    object.field("outcome", json_string(outcome_name(result.outcome)))
        .field("exit_code", std::to_string(result.exit_code))
        .field("runtime_error", number_or_null(result.runtime_error))
        .field("signal", number_or_null(result.signal))
        .field("port", number_or_null(result.port))
        .field("line", string_or_null(result.line))
        .field("cycles", std::to_string(result.cycles))
        .field("commands", command_array(result.commands))
        .field("last_response", string_or_null(result.last_response))
        .field("duration_s", seconds_text(result.duration_s))
        .field("key_wait_s", result.key_wait_s ? seconds_text(*result.key_wait_s) : "null")
        .field("notices", string_array(result.notices));
}

base::Status write_file_atomically(const std::string& path, const std::string& text) {
    // The temporary name extends path itself, which keeps both in one folder: rename cannot cross
    // file systems. mkstemp overwrites the X's in place, so the string then holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return base::fail(
            "cannot create a file in " + base::folder_of(path) + ": " + std::strerror(errno),
            errno);
    }
    // mkstemp makes the file private; a result file is as readable as any other output.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // Interrupted before anything was written, so the same bytes are tried again. A short
        // write is no error either: done advances by n and the loop sends the rest.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The cause is saved before close and unlink can change errno. A write that returns 0
            // sets no errno, so it is reported as a full disk.
            const int cause = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            return base::fail("cannot write " + temporary + ": " + std::strerror(cause), cause);
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat standing {};
    // rename would silently replace a link, FIFO or device, so the path is looked at again just
    // before it. A failing lstat is let through, since normally nothing stands there.
    if (::lstat(path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return base::fail(path + " is now " + kind_of_file(standing.st_mode) +
                          ": it is not replaced");
    }
    // close can report a delayed write error; the rename is then skipped and whatever stood at
    // path remains.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return base::fail("cannot write " + path + ": " + std::strerror(cause), cause);
    }
    return {};
}

base::Status take_result_path(const std::string& path) {
    struct stat standing {};
    if (::lstat(path.c_str(), &standing) == 0) {
        if (!S_ISREG(standing.st_mode)) {
            return base::fail(path + " is " + kind_of_file(standing.st_mode) +
                              ": a result is written only where no file is, or over a regular "
                              "file");
        }
        if (standing.st_uid != ::geteuid()) {
            return base::fail(path +
                              " belongs to another user: its outcome could pass for this "
                              "run's, and it is not this run's to replace");
        }
        // An earlier run's outcome must never be read as this run's, even if this run ends
        // before it writes its own.
        if (::unlink(path.c_str()) != 0) {
            return base::fail(
                "cannot remove the earlier result " + path + ": " + std::strerror(errno), errno);
        }
    } else if (errno != ENOENT) {
        // Only a missing file is acceptable here; any other failure leaves unknown what stands at
        // path.
        return base::fail(path + ": " + std::strerror(errno), errno);
    }
    const std::string folder = base::folder_of(path);
    // Making a file needs both write and search permission on the folder. A folder that does not
    // exist also gave ENOENT above, and is refused here.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return base::fail("cannot create a file in " + folder + ": " + std::strerror(errno), errno);
    }
    return {};
}

}  // namespace host

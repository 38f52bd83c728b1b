/*
 * Talks to the user through a descriptor of its own on the controlling terminal, so redirected
 * standard streams do not matter. enter_raw_mode() saves the settings twice: in the object for
 * restore(), and in file-level variables for the signal handler, which has no object to ask.
 * query_cursor() and read_input() read the same descriptor, so keys that arrive during a query
 * pass through typed_ahead_ to the next read_input().
 */
#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace host {
namespace {

constexpr const char* controlling_terminal = "/dev/tty";
// How long a terminal may take to answer the cursor position report.
constexpr int cursor_report_timeout_ms = 200;
// The size assumed when the terminal cannot tell its own.
constexpr TerminalSize fallback_size{24, 80};

constexpr std::string_view ask_cursor_position = "\x1b[6n";
// Plain attributes and a visible cursor, for whatever the program leaves behind.
constexpr std::string_view reset_display = "\x1b[0m\x1b[?25h";

// What the signal handler needs to give the terminal back.
int signal_fd = -1;
termios signal_saved{};
// Becomes 1 after signal_fd and signal_saved are filled, so a handler that sees 1 finds both set.
// There is one set of these variables, which belongs to the terminal that entered raw mode last.
volatile sig_atomic_t signal_raw = 0;
volatile sig_atomic_t signal_plain = 0;

// Goes on after a partial or interrupted write until nothing is left. It must stay free of
// allocation and locks, because the signal handler calls it too.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a terminal that takes nothing more cannot be helped
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Parses "ESC [ row ; column R" at the start of text; 1-based in the report.
bool parse_cursor_report(const std::string& text, std::size_t start, std::size_t& end, int& row,
                         int& column) {
    if (text.compare(start, 2, "\x1b[") != 0) {
        return false;
    }
    std::size_t i = start + 2;
    // Reads at most five digits, which keeps the value well inside an int, and fails when there
    // are none.
    auto number = [&](int& value) {
        const std::size_t first = i;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 5) {
            value = value * 10 + (text[i++] - '0');
        }
        return i > first;
    };
    // The bounds check comes before text[i++], so a report that has arrived only in part fails
    // here and is tried again once more bytes are in.
    if (!number(row) || i >= text.size() || text[i++] != ';') {
        return false;
    }
    if (!number(column) || i >= text.size() || text[i++] != 'R') {
        return false;
    }
    end = i;
    return true;
}

}  // namespace

TerminalStyle terminal_style_from(const char* term, const char* no_color) {
    TerminalStyle style;
    style.plain = term != nullptr && std::string_view(term) == "dumb";
    // An empty NO_COLOR counts as not set, and a dumb terminal gets no colours either way.
    style.colours = !style.plain && (no_color == nullptr || *no_color == '\0');
    return style;
}

std::unique_ptr<Terminal> Terminal::open(bool plain) {
    const int tty_fd = ::open(controlling_terminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd < 0) {
        return nullptr;
    }
    if (!isatty(tty_fd)) {
        ::close(tty_fd);
        return nullptr;
    }
    return std::unique_ptr<Terminal>(new Terminal(tty_fd, plain));
}

Terminal::~Terminal() {
    restore();
    ::close(fd_);
}

bool Terminal::enter_raw_mode() {
    if (raw_) {
        return true;
    }
    if (tcgetattr(fd_, &saved_) != 0) {
        return false;
    }
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    // With both at 0 a read returns at once, even with no byte there; the waiting is left to
    // poll() in wait_readable().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    signal_fd = fd_;
    signal_saved = saved_;
    signal_plain = plain_ ? 1 : 0;
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        return false;
    }
    raw_ = true;
    signal_raw = 1;
    return true;
}

void Terminal::restore() {
    if (!raw_) {
        return;
    }
    if (!plain_) {
        write(reset_display);
    }
    // TCSADRAIN lets the bytes just written leave before the settings change. The handler's
    // version uses TCSANOW, which does not wait for a terminal that has stopped taking output.
    tcsetattr(fd_, TCSADRAIN, &saved_);
    raw_ = false;
    signal_raw = 0;
}

void Terminal::restore_from_signal_handler() {
    if (signal_raw == 0) {
        return;
    }
    if (signal_plain == 0) {
        write_all(signal_fd, reset_display);
    }
    write_all(signal_fd, "\r\n");
    tcsetattr(signal_fd, TCSANOW, &signal_saved);
    signal_raw = 0;
}

bool Terminal::wait_readable(int timeout_ms) const {
    pollfd p{fd_, POLLIN, 0};
    while (true) {
        const int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 && (p.revents & POLLIN) != 0;
    }
}

std::optional<std::pair<int, int>> Terminal::query_cursor() {
    write(ask_cursor_position);
    std::string got;
    int waited_ms = 0;
    constexpr int step_ms = 10;
    while (waited_ms < cursor_report_timeout_ms) {
        if (!wait_readable(step_ms)) {
            // Only steps that bring no bytes count, so 20 empty polls of 10 ms end the query,
            // while typing during it uses up none of the time.
            waited_ms += step_ms;
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            waited_ms += step_ms;
            continue;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        // Each ESC is tried, because arrow keys send one as well. If "a", the report for row 5 and
        // column 10, and "b" arrive together, the result is (4, 9) and "ab" is kept as typing.
        for (std::size_t at = got.find('\x1b'); at != std::string::npos;
             at = got.find('\x1b', at + 1)) {
            std::size_t end = 0;
            int row = 0, column = 0;
            if (parse_cursor_report(got, at, end, row, column)) {
                typed_ahead_ += got.substr(0, at) + got.substr(end);
                return std::make_pair(row - 1, column - 1);
            }
        }
    }
    // No report came, so whatever did arrive counts as typing and is not lost.
    typed_ahead_ += got;
    return std::nullopt;
}

TerminalSize Terminal::size() const {
    winsize w{};
    if (ioctl(fd_, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
        return {w.ws_row, w.ws_col};
    }
    return fallback_size;
}

void Terminal::write(std::string_view bytes) {
    write_all(fd_, bytes);
}

std::string Terminal::read_input() {
    std::string got;
    // Bytes set aside by a query were typed earlier, so they go first.
    got.swap(typed_ahead_);
    while (wait_readable(0)) {
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace host

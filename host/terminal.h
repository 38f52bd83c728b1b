// The user's terminal (/dev/tty): raw key input, output of the rendered screen, the cursor
// position and size queries, and giving the terminal back exactly as it was found.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct TerminalSize {
    int rows;
    int columns;
};

// What the user's environment lets us send: TERM=dumb takes plain text only (no cursor
// movement, no colours, no queries); NO_COLOR set to anything takes no colours.
struct TerminalStyle {
    bool plain = false;
    bool colours = true;
};
TerminalStyle terminal_style_from(const char* term, const char* no_color);

class Terminal {
  public:
    // Opens the controlling terminal; null when the process has none (CI, a daemon). A
    // plain terminal is sent no control sequences of ours, not even when it is given back.
    static std::unique_ptr<Terminal> open(bool plain = false);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw mode: no echo, no line editing, no signals from keys (Ctrl-C arrives as a byte),
    // no flow control keys. Output processing stays as it was.
    bool enter_raw_mode();
    // Puts the saved settings back and shows the cursor. Safe to call more than once.
    void restore();
    // The same from a signal handler: async-signal-safe calls only.
    static void restore_from_signal_handler();

    // Asks the terminal where its cursor stands (0-based row and column), waiting a short
    // while for the answer. Bytes the user typed meanwhile are kept for read_input().
    std::optional<std::pair<int, int>> query_cursor();
    TerminalSize size() const;

    void write(std::string_view bytes);
    // Takes what the user has typed, without waiting.
    std::string read_input();
    int fd() const { return fd_; }

  private:
    Terminal(int fd, bool plain) : fd_(fd), plain_(plain) {}
    bool wait_readable(int timeout_ms) const;

    int fd_;
    bool plain_;
    termios saved_{};
    bool raw_ = false;
    std::string typed_ahead_;
};

}  // namespace host

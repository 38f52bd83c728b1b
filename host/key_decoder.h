// Turns the bytes a terminal sends for keystrokes into BIOS keyboard words. Cursor and
// function keys arrive as escape sequences (xterm, vt100 and the Linux console forms); a lone
// ESC is only known to be the Esc key when nothing follows it for a short while, so the
// decoder holds it until the caller says that time has passed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct KeyEvent {
    enum class Kind { word, ctrl_break };
    Kind kind = Kind::word;
    std::uint16_t word = 0;

    bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
  public:
    // Takes one byte from the terminal; completed keys are appended to out.
    void feed(std::uint8_t byte, std::vector<KeyEvent>& out);

    // True while an escape sequence is incomplete and waits for more bytes.
    bool pending() const { return !held_.empty(); }

    // No more bytes came in time: a held ESC is the Esc key, and what followed it is typed
    // keys of their own.
    void flush(std::vector<KeyEvent>& out);

  private:
    void decode_plain(std::uint8_t byte, std::vector<KeyEvent>& out);
    void finish_sequence(std::vector<KeyEvent>& out);
    bool sequence_complete() const;

    std::string held_;  // the escape sequence so far, ESC included
};

}  // namespace host

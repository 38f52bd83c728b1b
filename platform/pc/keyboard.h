// The BIOS keyboard: the type-ahead buffer of key words (scan code in the high byte,
// character in the low byte), the Ctrl-Break flag, and where keys come from on the software
// PC: scripted keys that become available at set times on the clock, and a live source (the
// user's terminal) that the host feeds with push().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/event_guard.h"

namespace pc {

struct ScriptedKey {
    base::Nanos at;  // not available before this time on the machine's clock
    std::uint16_t word;
};

class Keyboard {
  public:
    // The BIOS buffer is 32 bytes with one word always left free: it holds 15 keys.
    static constexpr std::size_t capacity = 15;

    explicit Keyboard(base::Clock& clock);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // A key stroke. As on the BIOS, a stroke that finds the buffer full is lost: returns false.
    bool push(std::uint16_t word);

    // INT 16h AH=01h: the word that the next read returns, without taking it.
    std::optional<std::uint16_t> peek() const;
    bool key_waiting() const { return !buffer_.empty(); }
    // INT 16h AH=00h once a key is there: takes the oldest word.
    std::optional<std::uint16_t> take();
    std::size_t buffered() const { return buffer_.size(); }

    // Keys that enter the buffer at their times, in the order given for equal times. A scripted
    // key is never lost: one that finds the buffer full waits until a key is taken.
    void script(const std::vector<ScriptedKey>& keys);
    std::size_t scripted_keys_left() const { return script_left_; }

    // Whether something outside (a terminal) may still press keys.
    void set_live_source(bool attached) { live_source_ = attached; }
    bool live_source() const { return live_source_; }
    // False when the buffer is empty and no key can ever arrive: a read would wait forever.
    bool more_keys_may_come() const;

    // Ctrl-Break as the BIOS handles it: the break flag is set and a 0000h word is stored.
    void ctrl_break();
    bool break_flag() const { return break_flag_; }
    // Clears the flag and tells whether it was set.
    bool take_break_flag();

  private:
    void scripted_key_due(std::uint16_t word);
    void admit_held_keys();

    base::Clock& clock_;
    std::deque<std::uint16_t> buffer_;
    std::deque<std::uint16_t> held_;  // scripted keys due while the buffer was full
    base::EventGuard scripted_keys_;  // keys still to come do nothing once the keyboard is gone
    std::size_t script_left_ = 0;     // scripted keys not yet in the buffer
    bool live_source_ = false;
    bool break_flag_ = false;
};

}  // namespace pc

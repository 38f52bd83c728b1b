/*
 * Two paths fill one queue: push() adds a word or refuses it, while clock events bring scripted
 * words through held_. Each take() frees a slot and so lets the next held word in.
 */
#include "platform/pc/keyboard.h"

namespace pc {
namespace {

// What the BIOS's Ctrl-Break handling leaves in the buffer.
constexpr std::uint16_t break_word = 0x0000;

}  // namespace

Keyboard::Keyboard(base::Clock& clock) : clock_(clock) {}

Keyboard::~Keyboard() = default;

bool Keyboard::push(std::uint16_t word) {
    if (buffer_.size() >= capacity) {
        return false;
    }
    buffer_.push_back(word);
    return true;
}

std::optional<std::uint16_t> Keyboard::peek() const {
    if (buffer_.empty()) {
        return std::nullopt;
    }
    return buffer_.front();
}

std::optional<std::uint16_t> Keyboard::take() {
    if (buffer_.empty()) {
        return std::nullopt;
    }
    std::uint16_t word = buffer_.front();
    buffer_.pop_front();
    // Refilling at once keeps held_ non-empty only while the buffer is full, so a later push()
    // cannot overtake a held key.
    admit_held_keys();
    return word;
}

void Keyboard::script(const std::vector<ScriptedKey>& keys) {
    for (const auto& key : keys) {
        ++script_left_;
        // The event runs later, when keys may be gone, so it captures a copy.
        std::uint16_t word = key.word;
        clock_.schedule_at(key.at,
                           scripted_keys_.guarded([this, word] { scripted_key_due(word); }));
    }
}

void Keyboard::scripted_key_due(std::uint16_t word) {
    // Keys held back keep their order ahead of this one.
    held_.push_back(word);
    admit_held_keys();
}

void Keyboard::admit_held_keys() {
    // With 14 words buffered and two held, one enters and script_left_ drops by one; the other
    // stays.
    while (!held_.empty() && push(held_.front())) {
        held_.pop_front();
        --script_left_;
    }
}

bool Keyboard::more_keys_may_come() const {
    return !buffer_.empty() || script_left_ > 0 || live_source_;
}

void Keyboard::ctrl_break() {
    break_flag_ = true;
    // With 15 words waiting this word is dropped, but the flag stays set.
    push(break_word);
}

bool Keyboard::take_break_flag() {
    bool was_set = break_flag_;
    break_flag_ = false;
    return was_set;
}

}  // namespace pc

// What every fuzz target shares: its input read from the front as a sequence of small
// commands, and a check that ends the run with a message (libFuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t left() const { return size_ - at_; }
    // The next byte, or 0 once the input is used up.
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // Up to count bytes; returns where they start and sets count to how many there were.
    const std::uint8_t* bytes(std::size_t& count) {
        if (count > left()) {
            count = left();
        }
        const std::uint8_t* start = data_ + at_;
        at_ += count;
        return start;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// An invariant that must hold for every input.
inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz

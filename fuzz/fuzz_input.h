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
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }
    // The next byte, or 0 once the input is used up.
    std::uint8_t byte() { return empty() ? 0 : m_data[m_at++]; }
    // Up to count bytes; returns where they start and sets count to how many there were.
    const std::uint8_t* bytes(std::size_t& count) {
        if (count > left()) {
            count = left();
        }
        const std::uint8_t* start = m_data + m_at;
        m_at += count;
        return start;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// An invariant that must hold for every input.
inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace fuzz

// Length-prefixed byte strings of a fixed capacity (1 to 255), the program's only string type.
// An assignment that is too long is cut to the capacity; comparison is byte for byte over the
// full length.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A read-only view of characters that some other object owns.
struct StrView {
    const char* data;
    uint16_t length;

    constexpr StrView() : data(""), length(0) {}
    constexpr StrView(const char* chars, uint16_t count) : data(chars), length(count) {}
    // From a string literal or other NUL-terminated text; implicit, so literals pass as views.
    // cppcheck-suppress noExplicitConstructor
    constexpr StrView(const char* cstr) : data(cstr), length(cstr_length(cstr)) {}

    constexpr bool operator==(const StrView& other) const {
        if (length != other.length) {
            return false;
        }
        for (uint16_t i = 0; i < length; ++i) {
            if (data[i] != other.data[i]) {
                return false;
            }
        }
        return true;
    }

  private:
    static constexpr uint16_t cstr_length(const char* cstr) {
        uint16_t n = 0;
        while (cstr[n] != '\0') {
            ++n;
        }
        return n;
    }
};

template <uint8_t Capacity>
struct BoundedString {
    static_assert(Capacity >= 1, "a bounded string holds at least one character");
    static constexpr uint8_t capacity = Capacity;

    uint8_t length;
    char chars[Capacity];

    void clear() { length = 0; }
    bool empty() const { return length == 0; }
    bool full() const { return length >= Capacity; }

    // Replaces the contents, cut to the capacity. The source may overlap this string.
    void assign(StrView text) {
        const uint16_t n = text.length < Capacity ? text.length : Capacity;
        if (text.data > chars) {
            for (uint16_t i = 0; i < n; ++i) {
                chars[i] = text.data[i];
            }
        } else {
            for (uint16_t i = n; i > 0; --i) {
                chars[i - 1] = text.data[i - 1];
            }
        }
        length = static_cast<uint8_t>(n);
    }

    // Adds one character; returns false (and drops it) when the string is full.
    bool append(char ch) {
        if (full()) {
            return false;
        }
        chars[length++] = ch;
        return true;
    }

    // Adds text, cut at the capacity.
    void append(StrView text) {
        for (uint16_t i = 0; i < text.length && append(text.data[i]); ++i) {
        }
    }

    StrView view() const { return StrView(chars, length); }
    operator StrView() const { return view(); }

    bool operator==(StrView other) const { return view() == other; }
};

using String45 = BoundedString<45>;
using String255 = BoundedString<255>;

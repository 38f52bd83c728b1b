/*
 * Turns raw bytes and counts into short UTF-8 text for people to read. The functions keep no
 * state, and the longer labels are put together from the shorter pieces, with each cut marked by
 * an ellipsis.
 */
#include "host/timeline/byte_text.h"

#include <cstdio>

#include "base/utf8_text.h"
#include "platform/control_chars.h"

namespace timeline {
namespace {

// U+2400 SYMBOL FOR NULL: the control pictures follow it in the order of the characters.
constexpr unsigned control_pictures = 0x2400;
// Delete needs its own constant: 0x2400 + 0x7F would be U+247F, which is not a control picture.
constexpr unsigned delete_picture = 0x2421;
constexpr std::size_t long_run_shown = 16;

// A code point from U+0800 to U+FFFF in UTF-8.
void append_utf8(std::string& out, unsigned code) {
    // A carriage return's picture, U+240D, splits into 0x2, 0x10 and 0x0D and so becomes the bytes
    // E2 90 8D.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

std::string glyphs(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (ascii::is_printable(byte)) {
            out += c;
        } else if (byte < ascii::first_printable) {
            append_utf8(out, control_pictures + byte);
        } else if (byte == ascii::del) {
            append_utf8(out, delete_picture);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", byte);
            out += "\u2039";
            out += hex;
            out += "\u203A";
        }
    }
    return out;
}

std::string run_label(std::string_view bytes) {
    if (bytes.size() <= long_run) {
        return glyphs(bytes);
    }
    // The bytes are cut before they become glyphs, so no glyph is split. The count is that of the
    // whole run, not of the hidden rest as in hex_bytes().
    return glyphs(bytes.substr(0, long_run_shown)) + "\u2026 " + count_text(bytes.size()) +
           " bytes";
}

std::string hex_bytes(std::string_view bytes, std::size_t limit) {
    std::string out;
    const std::size_t shown = std::min(bytes.size(), limit);
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[4];
        // Where char is signed, a byte such as 0xE3 would be negative without the cast and print
        // as more than two digits.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<std::uint8_t>(bytes[i]));
        if (i > 0) {
            out += ' ';
        }
        out += hex;
    }
    if (shown < bytes.size()) {
        out += " \u2026 and " + count_text(bytes.size() - shown) + " more";
    }
    return out;
}

std::string count_text(std::size_t count) {
    std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: in 2812 that is at i = 1,
        // giving 2,812. The test for i > 0 keeps 812 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string fit_characters(const std::string& text, std::size_t characters) {
    if (base::utf8_characters(text) <= characters) {
        return text;
    }
    // Zero is handled first because characters - 1 would wrap round to a huge size.
    if (characters == 0) {
        return {};
    }
    // One character less than the room, and the ellipsis in the last.
    return base::cut_utf8(text, characters - 1) + "\u2026";
}

}  // namespace timeline

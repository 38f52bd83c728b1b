// Bytes as a picture or a summary shows them: control characters as visible glyphs
// ("AT&f␍"), long runs shortened with their count, and exact hex for tooltips.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace timeline {

// Printable ASCII as itself, a control character as its Unicode control picture (␍ for
// carriage return, ␊ for line feed, ␡ for delete), any other byte as its hex in angle quotes
// ("‹E3›").
std::string glyphs(std::string_view bytes);

// The label of a run: its glyphs, or for a run longer than long_run its start and its count
// ("xxxxxxxxxxxxxxxx… 2,812 bytes").
std::string run_label(std::string_view bytes);
inline constexpr std::size_t long_run = 48;

// The bytes in hex ("41 54 0D"), the first limit of them and a count of the rest.
std::string hex_bytes(std::string_view bytes, std::size_t limit);

// A count with thousands separated by commas ("2,812").
std::string count_text(std::size_t count);

// The glyph text cut to at most this many characters, ending in "…" when cut.
std::string fit_characters(const std::string& text, std::size_t characters);

}  // namespace timeline

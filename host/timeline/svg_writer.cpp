/*
 * Builds an SVG document as one growing string. The constructor writes the XML declaration and
 * opens the root, open and close nest elements through the stack of names in open_, and finish
 * closes what is left and hands the text over. Attribute values and text content pass through
 * xml_escape, but element and attribute names go in as given. open_ holds views, so a name passed
 * to open must live until its element is closed.
 */
#include "host/timeline/svg_writer.h"

#include <cstdio>

#include "base/utf8_text.h"
#include "host/timeline/rounding.h"

namespace timeline {

std::string number(double value) {
    char text[32];
    // One decimal is finer than a pixel at 100 %; -0.0 would read oddly.
    const double rounded = round_half_away(value * 10.0) / 10.0;
    std::snprintf(text, sizeof text, "%.1f", rounded == 0.0 ? 0.0 : rounded);
    std::string shown = text;
    // A whole number loses its decimal: 12.04 rounds to 12.0 and is written 12, while 12.25 goes
    // through 122.5 and 123 to 12.3.
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) {
        shown.resize(shown.size() - 2);
    }
    return shown;
}

namespace {

constexpr unsigned char replacement = '?';
constexpr unsigned char first_text_char = 0x20;

// The length of a well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8_length(std::string_view text) {
    // Reads the first byte unasked, so text must not be empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return 1;
    }
    // Four bytes unless a branch below says otherwise. C0, C1, a stray continuation byte and leads
    // above F4 all reach the last branch and give 0.
    std::size_t length = 4;
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
    } else if ((lead & 0xF8) != 0xF0 || lead > 0xF4) {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!base::continues_character(text[i])) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // XML takes no control characters but tab and the line ends, and only whole UTF-8
        // characters: anything else, from a garbled trace say, is shown as a question mark.
        const std::size_t length = utf8_length(text);
        const char c = text[0];
        const bool control =
            static_cast<unsigned char>(c) < first_text_char && c != '\t' && c != '\n' && c != '\r';
        if (length == 0 || control) {
            out += static_cast<char>(replacement);
            // Only one byte is dropped, so reading picks up again at the next one: C3 41 gives ?A.
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        text.remove_prefix(1);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

SvgWriter::SvgWriter(double width, double height)
    : out_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    const std::string w = number(width);
    const std::string h = number(height);
    open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                 {"width", w},
                 {"height", h},
                 {"viewBox", "0 0 " + w + " " + h}});
}

void SvgWriter::start_tag(std::string_view name, const Attributes& attributes) {
    out_.append(open_.size() * 1, ' ');
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attributes) {
        out_ += ' ';
        out_ += key;
        out_ += "=\"";
        out_ += xml_escape(value);
        out_ += '"';
    }
}

void SvgWriter::open(std::string_view name, const Attributes& attributes) {
    start_tag(name, attributes);
    out_ += ">\n";
    open_.push_back(name);
}

void SvgWriter::close() {
    // The root is on the stack too: one close too many ends the document early, and a further one
    // does nothing.
    if (open_.empty()) {
        return;
    }
    // The element being closed is still on the stack, so one less gives the indent of its own
    // start tag.
    out_.append((open_.size() - 1) * 1, ' ');
    out_ += "</";
    out_ += open_.back();
    out_ += ">\n";
    open_.pop_back();
}

void SvgWriter::leaf(std::string_view name, const Attributes& attributes) {
    start_tag(name, attributes);
    out_ += "/>\n";
}

void SvgWriter::text_element(std::string_view name, const Attributes& attributes,
                             std::string_view text) {
    start_tag(name, attributes);
    // The text stays on one line with its tags, as a line break added here would become part of
    // the content.
    out_ += '>';
    out_ += xml_escape(text);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
}

std::string SvgWriter::finish() {
    while (!open_.empty()) {
        close();
    }
    // Moves the text out, so the writer is used up: call this once, after everything is drawn.
    return std::move(out_);
}

}  // namespace timeline

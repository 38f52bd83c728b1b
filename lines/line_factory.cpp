#include "lines/line_factory.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "lines/rfc2217_line.h"
#include "lines/sim_lines.h"
#include "lines/tcp_line.h"
#include "lines/tty_line.h"
#include "platform/uart_regs.h"

namespace lines {
namespace {

using LineMaker = MadeLine (*)(const std::string& line_text);

// One kind of line. A kind with a scheme takes "SCHEME" and "SCHEME:..."; the kind without
// one takes whatever no scheme claims (a device path), so it belongs last. The maker is given
// the whole text, its scheme already matched here.
struct LineKind {
    const char* scheme;
    LineMaker make;
    // What a kind that needs more than its scheme takes ("tcp:HOST:PORT"): the scheme alone is
    // refused here, with this form; nullptr: the scheme alone is a line.
    const char* form;
    // A word of the command line (not a --com value) names a line of this kind when it begins
    // with word_prefix and has more after it; nullptr: when it matches the scheme.
    const char* word_prefix;
    bool real_time;  // the line is outside the program and runs on the host's clock
    // Where such a word stands for the line: only among a bank's lines, or also alone as the
    // first word (for "--com1=WORD 1"). A line needing nothing outside the program is no
    // first word, so that DOS keeps every word it could take.
    LineWord word_place;
};

constexpr const char* no_line = "none";

// Each kind of line plugs in here with one entry.
const LineKind line_kinds[] = {
    {"sim", make_sim_line, nullptr, nullptr, false, LineWord::in_bank},
    {"tcp", make_host_port_line<TcpLine>, "tcp:HOST:PORT", "tcp:", true, LineWord::first},
    {"rfc2217", make_host_port_line<Rfc2217Line>, "rfc2217:HOST:PORT", "rfc2217:", true,
     LineWord::first},
    // A serial device's path.
    {nullptr, make_tty_line, nullptr, "/dev/", true, LineWord::first},
};

bool scheme_matches(const char* scheme, const std::string& line_text) {
    const std::string s(scheme);
    return line_text == s || line_text.compare(0, s.size() + 1, s + ":") == 0;
}

bool word_names_kind(const LineKind& kind, const std::string& word) {
    if (kind.word_prefix == nullptr) {
        return kind.scheme != nullptr && scheme_matches(kind.scheme, word);
    }
    const std::string_view prefix = kind.word_prefix;
    return word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0;
}

const LineKind* kind_of(const std::string& line_text) {
    const auto* found =
        std::find_if(std::begin(line_kinds), std::end(line_kinds), [&](const LineKind& kind) {
            return kind.scheme == nullptr || scheme_matches(kind.scheme, line_text);
        });
    return found == std::end(line_kinds) ? nullptr : found;
}

// The lines each port has by default: the host's own ports, as Linux numbers the PC's.
const std::array<const char*, uart::com_port_count> default_lines{"/dev/ttyS0", "/dev/ttyS1"};

}  // namespace

MadeLine make_line(const std::string& line_text) {
    if (line_text == no_line) {
        return std::unique_ptr<base::LineBackend>();
    }
    const LineKind* kind = kind_of(line_text);
    if (kind == nullptr) {
        return base::fail("unknown line \"" + line_text +
                          "\" (see trellmod --help for the lines there are)");
    }
    if (kind->form != nullptr && line_text == kind->scheme) {
        return base::fail("\"" + line_text + "\" is no " + kind->form);
    }
    return kind->make(line_text);
}

bool names_line(const std::string& word, LineWord place) {
    return std::any_of(std::begin(line_kinds), std::end(line_kinds), [&](const LineKind& kind) {
        const bool placed = place == LineWord::in_bank || kind.word_place == LineWord::first;
        return placed && word_names_kind(kind, word);
    });
}

bool line_is_real_time(const std::string& line_text) {
    const LineKind* kind = line_text == no_line ? nullptr : kind_of(line_text);
    return kind != nullptr && kind->real_time;
}

std::string default_line(int com_index) {
    return default_lines[static_cast<std::size_t>(com_index)];
}

}  // namespace lines

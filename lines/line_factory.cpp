#include "lines/line_factory.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "base/near_miss.h"
#include "lines/rfc2217_line.h"
#include "lines/sim_lines.h"
#include "lines/tcp_line.h"
#include "lines/tty_line.h"
#include "platform/uart_regs.h"

namespace lines {
namespace {

using LineMaker = MadeLine (*)(const std::string& line_text, LineNaming naming);

// A kind's maker that needs nothing of how the line was named.
template <MadeLine (*make)(const std::string& line_text)>
MadeLine made_as_named(const std::string& line_text, LineNaming /*naming*/) {
    return make(line_text);
}

MadeLine make_device_line(const std::string& line_text, LineNaming naming);
bool names_character_device(const std::string& word);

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
    // with word_prefix and has more after it, or when names_word takes it; with neither, when
    // it matches the scheme.
    const char* word_prefix;
    bool (*names_word)(const std::string& word);
    bool real_time;  // the line is outside the program and runs on the host's clock
    // The first place where such a word stands for the line (LineWord): a line outside the
    // program is the first word even with others after it (which are then refused); a line
    // needing nothing outside the program only alone or in a bank, so that DOS keeps every
    // word it could take beside another.
    LineWord word_place;
};

constexpr const char* no_line = "none";

// Each kind of line plugs in here with one entry.
const LineKind line_kinds[] = {
    {"sim", made_as_named<make_sim_line>, nullptr, nullptr, nullptr, false, LineWord::alone},
    {"tcp", made_as_named<make_host_port_line<TcpLine>>, "tcp:HOST:PORT", "tcp:", nullptr, true,
     LineWord::first},
    {"rfc2217", made_as_named<make_host_port_line<Rfc2217Line>>, "rfc2217:HOST:PORT",
     "rfc2217:", nullptr, true, LineWord::first},
    // A serial device's path.
    {nullptr, make_device_line, nullptr, "/dev/", names_character_device, true, LineWord::first},
};

// How a message tells the user to name another device, by how they named this one.
struct NamingForm {
    LineNaming naming;
    const char* form;
};
constexpr NamingForm naming_forms[] = {
    {LineNaming::com_option, "--com1=PATH (or --com2=PATH)"},
    {LineNaming::port_default, "--com1=PATH (or --com2=PATH)"},
    {LineNaming::bank_word, "its path as one of the bank's line words (trellmod LINE LINE...)"},
};

bool scheme_matches(const char* scheme, const std::string& line_text) {
    const std::string s(scheme);
    return line_text == s || line_text.compare(0, s.size() + 1, s + ":") == 0;
}

bool word_names_kind(const LineKind& kind, const std::string& word) {
    if (kind.word_prefix == nullptr && kind.names_word == nullptr) {
        return kind.scheme != nullptr && scheme_matches(kind.scheme, word);
    }
    const std::string_view prefix = kind.word_prefix != nullptr ? kind.word_prefix : "";
    const bool prefixed = !prefix.empty() && word.size() > prefix.size() &&
                          word.compare(0, prefix.size(), prefix) == 0;
    return prefixed || (kind.names_word != nullptr && kind.names_word(word));
}

const LineKind* kind_of(const std::string& line_text) {
    const auto* found =
        std::find_if(std::begin(line_kinds), std::end(line_kinds), [&](const LineKind& kind) {
            return kind.scheme == nullptr || scheme_matches(kind.scheme, line_text);
        });
    return found == std::end(line_kinds) ? nullptr : found;
}

// The line words a text that names no file may have been meant as: a whole word ("simm" for
// sim, "sim:rejct" for sim:reject, "nnoe" for none), or a scheme with the rest kept ("tpc:h:23"
// for tcp:h:23). Empty when it is near none, or when it looks like a path (a "/" in it).
std::string near_line_word(const std::string& text) {
    if (text.find('/') != std::string::npos) {
        return {};
    }
    std::vector<std::string_view> words = sim_line_words();
    words.emplace_back(no_line);
    std::string hint = base::did_you_mean(text, words);
    const std::size_t colon = text.find(':');
    if (hint.empty() && colon != std::string::npos) {
        std::vector<std::string_view> schemes;
        for (const LineKind& kind : line_kinds) {
            if (kind.scheme != nullptr) {
                schemes.emplace_back(kind.scheme);
            }
        }
        hint = base::did_you_mean(std::string_view(text).substr(0, colon), schemes, "",
                                  std::string_view(text).substr(colon));
    }
    return hint;
}

// A device path, or a near miss of another kind's word that names no file: that is refused
// now, with the word it was likely meant as, rather than found missing when the device is
// opened.
MadeLine make_device_line(const std::string& line_text, LineNaming naming) {
    base::Result<TtyLineOptions> parsed = parse_tty_line(line_text);
    struct stat info {};
    const bool no_file = ::lstat(line_text.c_str(), &info) != 0 &&
                         (!parsed.ok() || ::lstat(parsed.value().path.c_str(), &info) != 0);
    const std::string hint = no_file ? near_line_word(line_text) : std::string();
    if (!hint.empty()) {
        return base::fail("\"" + line_text + "\" is no line and no device" + hint);
    }
    if (!parsed.ok()) {
        return parsed.failure();
    }
    TtyLineOptions options = parsed.take();
    options.may_be_system_terminal = naming != LineNaming::port_default;
    for (const NamingForm& form : naming_forms) {
        if (form.naming == naming) {
            options.choose = form.form;
        }
    }
    return std::make_unique<TtyLine>(std::move(options));
}

// A path (with its :SPEED:FORMAT, if any) of a character device, or of a link to one.
bool names_character_device(const std::string& word) {
    const base::Result<TtyLineOptions> parsed = parse_tty_line(word);
    struct stat info {};
    return parsed.ok() && ::stat(parsed.value().path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The lines each port has by default: the host's own ports, as Linux numbers the PC's.
const std::array<const char*, uart::com_port_count> default_lines{"/dev/ttyS0", "/dev/ttyS1"};

}  // namespace

MadeLine make_line(const std::string& line_text, LineNaming naming) {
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
    return kind->make(line_text, naming);
}

bool names_line(const std::string& word, LineWord place) {
    return std::any_of(std::begin(line_kinds), std::end(line_kinds), [&](const LineKind& kind) {
        const bool placed = kind.word_place <= place;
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

std::vector<std::string> line_value_starts() {
    std::vector<std::string> starts{no_line};
    for (const LineKind& kind : line_kinds) {
        if (kind.scheme == nullptr) {
            continue;
        }
        if (kind.make == made_as_named<make_sim_line>) {
            const std::vector<std::string> sims = sim_line_names();
            starts.insert(starts.end(), sims.begin(), sims.end());
        } else {
            starts.push_back(std::string(kind.scheme) + ":");
        }
    }
    return starts;
}

}  // namespace lines

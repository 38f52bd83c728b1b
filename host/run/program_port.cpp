#include "host/run/program_port.h"

#include <algorithm>
#include <iterator>

#include "platform/pc/dos_state.h"
#include "setup/port_argument.h"

namespace host::run {
namespace {

// The program takes as a word each run of characters above the blank, as DOS leaves them in
// the command tail.
bool is_word_char(char ch) {
    return static_cast<unsigned char>(ch) > ' ';
}

std::vector<std::string> tail_words(const std::string& tail) {
    std::vector<std::string> words;
    auto at = tail.begin();
    while (at != tail.end()) {
        at = std::find_if(at, tail.end(), is_word_char);
        const auto end = std::find_if_not(at, tail.end(), is_word_char);
        if (at != end) {
            words.emplace_back(at, end);
        }
        at = end;
    }
    return words;
}

}  // namespace

std::optional<int> port_the_program_opens(const std::vector<std::string>& dos_words) {
    const std::vector<std::string> words = tail_words(pc::build_command_tail(dos_words));
    if (words.size() != 1) {
        return std::nullopt;
    }
    const char digit = words.front().front();
    if (std::find(std::begin(port_digits), std::end(port_digits), digit) == std::end(port_digits)) {
        return std::nullopt;
    }
    // The digit minus the base is the driver's index, and index -1 is COM1 as well.
    return std::max(digit - port_digit_base, 0);
}

std::string port_name(int port) {
    return "com" + std::to_string(port + 1);
}

std::string port_label(int port) {
    return "COM" + std::to_string(port + 1);
}

}  // namespace host::run

// Command-line words and environment lookup, on top of the raw command tail and environment
// block that the platform hands over.
#include "text/command_line.h"

#include "platform/dos.h"

namespace {

constexpr uint8_t tail_capacity = 127;

bool is_word_char(char ch) {
    return static_cast<uint8_t>(ch) > ' ';
}

// Finds word n (1-based) of the tail; returns false when there are fewer words.
bool find_word(const char* tail, uint8_t length, uint16_t n, uint8_t& start, uint8_t& end) {
    uint16_t seen = 0;
    uint8_t i = 0;
    while (i < length) {
        while (i < length && !is_word_char(tail[i])) {
            ++i;
        }
        if (i >= length) {
            break;
        }
        const uint8_t word_start = i;
        while (i < length && is_word_char(tail[i])) {
            ++i;
        }
        if (++seen == n) {
            start = word_start;
            end = i;
            return true;
        }
    }
    return false;
}

char to_upper(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// The environment block as the walk reads it. Offsets are counted in 32 bits and every byte
// at or past the block's end reads as NUL, so no walk runs past the end or wraps round a
// segment's offsets, whatever the block holds (a parent may hand over any block, NULs or not).
class EnvBlock {
  public:
    EnvBlock() : size_(platform::dos_environment_size()) {}

    char at(uint32_t offset) const {
        return offset < size_ ? platform::dos_environment_byte(static_cast<uint16_t>(offset))
                              : '\0';
    }

  private:
    uint16_t size_;
};

// True when the environment string at offset starts with the name in capitals and "=";
// value_at is then the offset of its value.
bool names_variable(const EnvBlock& env, uint32_t offset, StrView name, uint32_t& value_at) {
    for (uint16_t i = 0; i < name.length; ++i) {
        if (env.at(offset + i) != to_upper(name.data[i])) {
            return false;
        }
    }
    const uint32_t after_name = offset + name.length;
    if (env.at(after_name) != '=') {
        return false;
    }
    value_at = after_name + 1;
    return true;
}

// The offset of the string after the one at offset; past the block's end when the block ends
// inside this string.
uint32_t next_env_string(const EnvBlock& env, uint32_t offset) {
    while (env.at(offset) != '\0') {
        ++offset;
    }
    return offset + 1;
}

// The value runs to its string's NUL or the block's end; a longer one is cut at the capacity.
void copy_env_value(const EnvBlock& env, uint32_t at, String255& value) {
    for (char ch = env.at(at); ch != '\0' && value.append(ch); ch = env.at(++at)) {
    }
}

}  // namespace

uint16_t param_count() {
    char tail[tail_capacity];
    const uint8_t length = platform::dos_command_tail(tail, tail_capacity);
    uint16_t count = 0;
    uint8_t start = 0;
    uint8_t end = 0;
    while (find_word(tail, length, static_cast<uint16_t>(count + 1), start, end)) {
        ++count;
    }
    return count;
}

void param_str(uint16_t n, String255& argument) {
    char tail[tail_capacity];
    const uint8_t length = platform::dos_command_tail(tail, tail_capacity);
    uint8_t start = 0;
    uint8_t end = 0;
    if (n == 0 || !find_word(tail, length, n, start, end)) {
        argument.clear();
        return;
    }
    argument.assign(StrView(tail + start, static_cast<uint16_t>(end - start)));
}

void get_env(StrView name, String255& value) {
    value.clear();
    const EnvBlock env;
    // Each string is NAME=value closed by a NUL; an empty string or the block's end ends it.
    for (uint32_t offset = 0; env.at(offset) != '\0'; offset = next_env_string(env, offset)) {
        uint32_t value_at = 0;
        if (names_variable(env, offset, name, value_at)) {
            copy_env_value(env, value_at, value);
            return;
        }
    }
}

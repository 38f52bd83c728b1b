// The terminal key decoder on arbitrary terminal bytes. The input is the bytes as typed,
// except that FFh escapes: FFh 00h is a pause long enough for a held ESC to count as the Esc
// key (the decoder is flushed), FFh and any other byte is that byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "host/key_decoder.h"

namespace {

constexpr std::uint8_t escape = 0xFF;
constexpr std::uint8_t pause = 0x00;
// No byte held can give more keys than the longest sequence the decoder keeps, plus the byte.
constexpr std::size_t most_keys_per_byte = 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    host::KeyDecoder decoder;
    std::vector<host::KeyEvent> keys;
    while (!input.empty()) {
        std::uint8_t byte = input.byte();
        keys.clear();
        if (byte == escape) {
            byte = input.byte();
            if (byte == pause) {
                decoder.flush(keys);
                fuzz::check(!decoder.pending(), "a flush leaves nothing held");
                fuzz::check(keys.size() <= most_keys_per_byte, "a flush gives a bounded count");
                continue;
            }
        }
        decoder.feed(byte, keys);
        fuzz::check(keys.size() <= most_keys_per_byte, "one byte gives a bounded count of keys");
        for (const host::KeyEvent& key : keys) {
            fuzz::check(key.kind == host::KeyEvent::Kind::word || key.word == 0,
                        "Ctrl-Break carries no key word");
        }
    }
    keys.clear();
    decoder.flush(keys);
    fuzz::check(!decoder.pending(), "the final flush leaves nothing held");
    return 0;
}

// Shows the emulated screen on a terminal that takes nothing but text (TERM=dumb): the
// program's output as a teletype would print it, line by line, with no cursor movement, no
// colours and no queries. It follows the cursor: what stands before it that has not been
// printed yet is printed, a row the cursor has left is ended with CR LF. Text changed
// behind the cursor stays as first printed, and a cleared screen goes on on a new line.
#pragma once

#include <cstdint>
#include <string>

#include "host/screen_renderer.h"

namespace host {

class PlainRenderer : public Renderer {
  public:
    std::string update(const pc::TextScreen& screen) override;
    std::string finish(const pc::TextScreen& screen) override;
    // Plain text wraps by itself on a terminal of any width.
    void resize(TerminalSize /*size*/) override {}

  private:
    void print_up_to(const pc::TextScreen& screen, int row, int column, std::string& out);
    void end_line(std::string& out);

    int printed_row_ = 0;  // where the next character printed stands on the screen
    int printed_column_ = 0;
    std::uint64_t clears_seen_ = 0;
    std::uint64_t scrolls_seen_ = 0;
};

}  // namespace host

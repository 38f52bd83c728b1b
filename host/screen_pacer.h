// Decides when the user's terminal catches up with the emulated screen. Every idle point of
// the program could draw, but a flood of received bytes makes thousands of them a second,
// and a draw costs more than the program's own work on a byte. So the screen is drawn at
// most once a frame on the run's clock, the time the program itself sees (on the virtual
// clock a replay draws at the same points every time, and nothing is added to the
// machine's events), and at once where the user must see it:
//   - when the program takes a key: the key answers what the screen shows;
//   - at a bell, which goes out with the screen it belongs to;
//   - before a scroll or a clear takes text off the screen that the terminal has not shown
//     yet: it is drawn first, so that a scroll moves it into the terminal's history and a
//     clear leaves it above the new screen. Every screen the program showed reaches the
//     user, even one it leaves at once (the banner answered by a scripted key);
//   - at the end.
// What such a catch-up draws is held and written with the next frame, so that a flood of
// lines costs a write a frame rather than a write a line.
//
// After a quiet spell the first change is drawn at once; only what follows within the same
// frame waits for it. On the real clock a wake-up is queued for a frame's end when something
// waits to be drawn, so an idle program sleeps no longer than that before its screen is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "host/screen_renderer.h"
#include "platform/pc/text_screen.h"

namespace host {

class ScreenPacer {
  public:
    // About 50 draws a second: as smooth as a terminal shows, and few enough to cost little.
    static constexpr base::Nanos frame = 20 * base::nanos_per_ms;
    // Held output beyond this goes out at once, so a program that scrolls without ever
    // idling holds no more than this.
    static constexpr std::size_t held_limit = 64 * 1024;
    // Where the bytes go: the terminal, or a string in tests.
    using Output = std::function<void(const std::string&)>;

    ScreenPacer(Renderer& renderer, const pc::TextScreen& screen, base::Clock& clock, Output output,
                base::Nanos frame_length = frame);

    // An idle point: draws when a frame has passed since the last draw.
    void idle();
    // Draws now and writes everything held: a key taken, a bell.
    void draw_now();
    // The screen is about to scroll or clear: the renderer catches up, and what it drew is
    // held for the next draw.
    void keep_before_scroll();
    // The terminal changed its size: what is shown is drawn afresh at once.
    void resize(TerminalSize size);
    // The last draw; the renderer's finish.
    void finish();

  private:
    void catch_up();
    void write_held();
    bool owed() const { return screen_.change_count() != changes_drawn_ || !held_.empty(); }
    void queue_wake_up();

    Renderer& renderer_;
    const pc::TextScreen& screen_;
    base::Clock& clock_;
    Output output_;
    base::Nanos frame_length_;
    std::string held_;
    std::uint64_t changes_drawn_ = 0;  // the screen's change count at the last catch-up
    base::Nanos next_frame_ = 0;       // no draw at an idle point before this time
    base::Clock::EventId wake_up_ = 0;
};

}  // namespace host

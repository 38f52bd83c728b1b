#include "host/screen_pacer.h"

#include <utility>

namespace host {

ScreenPacer::ScreenPacer(Renderer& renderer, const pc::TextScreen& screen, base::Clock& clock,
                         Output output, base::Nanos frame_length)
    : renderer_(renderer),
      screen_(screen),
      clock_(clock),
      output_(std::move(output)),
      frame_length_(frame_length) {}

void ScreenPacer::idle() {
    if (!owed()) {
        return;
    }
    if (clock_.now() < next_frame_) {
        queue_wake_up();
        return;
    }
    draw_now();
}

void ScreenPacer::draw_now() {
    catch_up();
    if (held_.empty()) {
        return;
    }
    write_held();
    next_frame_ = clock_.now() + frame_length_;
}

void ScreenPacer::keep_before_scroll() {
    catch_up();
    if (held_.size() > held_limit) {
        write_held();
    }
}

void ScreenPacer::resize(TerminalSize size) {
    renderer_.resize(size);
    draw_now();
}

void ScreenPacer::finish() {
    held_ += renderer_.finish(screen_);
    changes_drawn_ = screen_.change_count();
    write_held();
}

void ScreenPacer::catch_up() {
    held_ += renderer_.update(screen_);
    changes_drawn_ = screen_.change_count();
}

void ScreenPacer::write_held() {
    if (!held_.empty()) {
        output_(held_);
        held_.clear();
    }
}

// On the virtual clock time moves only to the machine's own events, and the next idle point
// past the frame's end draws; an event of ours there would change the run's course of events.
void ScreenPacer::queue_wake_up() {
    if (clock_.mode() != base::ClockMode::real_time || clock_.pending(wake_up_)) {
        return;
    }
    wake_up_ = clock_.schedule_at(next_frame_, [] {});
}

}  // namespace host

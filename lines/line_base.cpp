#include "lines/line_base.h"

namespace lines {

void LineBase::report_status(std::uint8_t msr_lines) {
    if (msr_lines == status_) {
        return;
    }
    status_ = msr_lines;
    if (receiver_ != nullptr) {
        receiver_->line_status(msr_lines);
    }
}

base::Status OutsideLine::acquire() {
    if (held_fd() >= 0 || lost_) {
        return {};
    }
    return take_hold();
}

base::Status OutsideLine::open() {
    if (handed_over_ || lost_) {
        return {};
    }
    // Handed over before it is held, so that what comes while the line is taken hold of (a
    // server's answers to a negotiation) already reaches the port.
    handed_over_ = true;
    base::Status acquired = acquire();
    if (!acquired.ok()) {
        handed_over_ = false;
        return acquired;
    }
    handed_over();
    return {};
}

bool OutsideLine::mark_lost() {
    if (lost_) {
        return false;
    }
    lost_ = true;
    return true;
}

}  // namespace lines

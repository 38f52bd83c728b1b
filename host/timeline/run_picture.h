// --timeline for one run: the trace the picture is drawn from (the run's own --trace, or a
// temporary one), and the picture drawn when the run ends, with what the launcher knows that
// the trace does not say: the outcome, the line's name and the time of day at power-on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "host/outcome.h"

namespace timeline {

class RunPicture {
  public:
    // picture: --timeline's file; trace: --trace's, empty for none; start_hundredths:
    // --start-time's, unset for the host's clock now. The picture's place is taken as the
    // result file's is (an earlier picture removed, anything but a file of this user's
    // refused), so no one reads an earlier run's picture as this one's.
    static base::Result<RunPicture> prepare(const std::string& picture, const std::string& trace,
                                            std::optional<std::int32_t> start_hundredths);

    // Where the run's trace is to be written.
    const std::string& trace_path() const { return trace_; }

    // Draws the picture from the closed trace; a temporary trace is removed. line names the
    // port's line ("sim"), empty when the program opened no port.
    base::Status draw(host::Outcome outcome, const std::string& line) const;

  private:
    std::string picture_;
    std::string trace_;
    bool trace_is_temporary_ = false;
    std::string start_time_;
};

}  // namespace timeline

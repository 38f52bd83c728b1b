// What every line backend in this folder shares: the PC's line interface and clock, which the
// lines use under their own names, and the plumbing each backend would otherwise repeat.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/clock.h"
#include "platform/pc/line.h"
#include "platform/pc/result.h"

namespace lines {

using pc::Clock;
using pc::LineBackend;
using pc::LineFormat;
using pc::LineReceiver;
using pc::Nanos;
using pc::nanos_per_ms;
using pc::nanos_per_second;
using pc::nanos_per_us;

using pc::fail;
using pc::Failure;
using pc::Result;
using pc::Status;

// What a line's maker gives: the line, or why the text it was given makes none.
using MadeLine = Result<std::unique_ptr<LineBackend>>;

}  // namespace lines

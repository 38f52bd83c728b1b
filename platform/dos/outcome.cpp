// DOS keeps no record of how the run ended: the exit code is all its caller sees.
#include "platform/outcome.h"

namespace platform {

void note_ending(Ending /*ending*/) {}

}  // namespace platform

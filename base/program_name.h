// The name that begins every message this process writes for its user, as a shell user
// expects of a failing command ("trellmod: ..."). Each program sets its own once, at the
// start of main; messages from the lines and the machine are plain sentences until they are
// written with it here.
#pragma once

#include <string>

namespace base {

// Until a program sets another, the name is the launcher's.
void set_program_name(const char* name);
const char* program_name();

// "NAME: SENTENCE".
std::string program_message(const std::string& sentence);

}  // namespace base

/*
 * Holds one process-wide test and runs it on each query.
 */
#include "base/stop_request.h"

namespace base {
namespace {

StopTest installed_test = nullptr;

}  // namespace

void set_stop_test(StopTest test) {
    installed_test = test;
}

bool stop_requested() {
    // A null test is not called.
    return installed_test != nullptr && installed_test();
}

}  // namespace base

// GoogleTest's view of a base::Status or base::Result: success, or a failure that shows the
// sentence, as in ASSERT_TRUE(succeeded(line.open())).
#pragma once

#include <gtest/gtest.h>

#include "base/result.h"

namespace test_support {

template <typename Outcome>
::testing::AssertionResult succeeded(const Outcome& outcome) {
    if (outcome.ok()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << outcome.error();
}

}  // namespace test_support

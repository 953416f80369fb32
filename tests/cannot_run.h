// The GoogleTest counterpart of tests/cannot_run.sh: a test that cannot run
// here is skipped in a developer's partial run, and fails with its reason
// under the test command, which sets VELMORA_REQUIRE_ALL=1.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test {

inline bool everything_must_run() {
    const char* v = std::getenv("VELMORA_REQUIRE_ALL");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace test

// Ends the test: skipped, or failed under VELMORA_REQUIRE_ALL=1.
#define VELMORA_CANNOT_RUN(why)                                                 \
    do {                                                                        \
        if (test::everything_must_run()) GTEST_FAIL() << "cannot run: " << why; \
        GTEST_SKIP() << why;                                                    \
    } while (0)

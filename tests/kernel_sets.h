// The kernel sets this build holds and this processor runs, as test parameters.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nr/kernels.h"

namespace nr {
inline void PrintTo(const kernel_set& set, std::ostream* os) { *os << set.name; }
}  // namespace nr

namespace test {

inline std::vector<nr::kernel_set> kernel_sets() {
    int count = 0;
    const nr::kernel_set* sets = nr::runnable_kernel_sets(count);
    return {sets, sets + count};
}

inline std::string kernel_set_name(const testing::TestParamInfo<nr::kernel_set>& info) {
    return info.param.name;
}

}  // namespace test

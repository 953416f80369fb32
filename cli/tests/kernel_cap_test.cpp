// VELMORA_CPU's values: the three sets, nothing, and everything else refused
// with a message that names the value and the ones allowed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/kernel_cap.h"

namespace {

TEST(kernel_cap, names_the_three_sets_and_no_cap_when_unset_or_empty) {
    EXPECT_EQ(cli::kernel_cap_named("scalar"), nr::simd_level::scalar);
    EXPECT_EQ(cli::kernel_cap_named("sse2"), nr::simd_level::sse2);
    EXPECT_EQ(cli::kernel_cap_named("avx2"), nr::simd_level::avx2);
    EXPECT_EQ(cli::kernel_cap_named(nullptr), std::nullopt);
    EXPECT_EQ(cli::kernel_cap_named(""), std::nullopt);
}

TEST(kernel_cap, refuses_any_other_value_by_name) {
    for (const char* value : {"AVX2", "avx512", "sse4.1", " sse2", "scalar,avx2", "0"}) {
        try {
            cli::kernel_cap_named(value);
            ADD_FAILURE() << value << " was taken";
        } catch (const cli::cli_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::string("'") + value + "'"), std::string::npos) << message;
            EXPECT_NE(message.find("scalar, sse2 or avx2"), std::string::npos) << message;
        }
    }
}

}  // namespace

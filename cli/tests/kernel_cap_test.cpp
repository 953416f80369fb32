// VELMORA_CPU's values: the three sets, nothing, and everything else refused
// with a message that names the value and the ones allowed; and the kernels
// this run chose under its own VELMORA_CPU (ctest runs it once without and
// once with each cap the processor allows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cli/common/cli_error.h"
#include "cli/common/kernel_cap.h"
#include "cli/frame/frame_conversion.h"
#include "cli/frame/frame_format.h"
#include "cli/input/y4m_header.h"
#include "cli/motion/motion_kernels.h"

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

// Without a cap, the best set the processor runs; with one, the best up to
// it: for the core's kernels, the 8-bit conversions and --motion's alike.
TEST(kernel_cap, holds_for_the_kernels_and_the_8_bit_conversions) {
    const std::optional<nr::simd_level> cap = cli::kernel_cap_named(std::getenv("VELMORA_CPU"));
    int count = 0;
    const nr::kernel_set* sets = nr::runnable_kernel_sets(count);
    const nr::kernel_set* best = &sets[0];
    for (int i = 0; i < count; ++i)
        if ((!cap || sets[i].level <= *cap) && sets[i].level > best->level) best = &sets[i];
    EXPECT_EQ(nr::active_kernels().level, best->level)
        << "chose " << nr::active_kernels().name << ", not " << best->name;
    EXPECT_EQ(cli::active_motion_kernels().level, best->level)
        << "--motion chose " << cli::active_motion_kernels().name << ", not " << best->name;
    for (const char* header : {"YUV4MPEG2 W8 H2 C420jpeg", "YUV4MPEG2 W8 H2 Cmono",
                               "YUV4MPEG2 W8 H2 C444p10", "YUV4MPEG2 W8 H2 C422p16"}) {
        const cli::frame_format f = cli::parse_y4m_header(header);
        EXPECT_EQ(cli::vector_conversions(f), f.depth == 8 && best->level == nr::simd_level::avx2)
            << header << " with the " << best->name << " kernels";
    }
}

}  // namespace

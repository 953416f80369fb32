// The tool's tests choose their kernels as the tool does, VELMORA_CPU
// included, so that ctest can run the stream tests once with each
// instruction set's kernels. A set the processor lacks is skipped (status
// 77) rather than run with the lower one the cap would give; any other set
// must be the one chosen. With --skip-uncapped-kernels, the set chosen
// without a cap is skipped too: the tests' own run has it already.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cannot_run.h"
#include "cli/common/cli_error.h"
#include "cli/common/kernel_cap.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool skip_uncapped = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--skip-uncapped-kernels") == 0) skip_uncapped = true;
    std::optional<nr::simd_level> asked;
    try {
        asked = cli::kernel_cap_named(std::getenv("VELMORA_CPU"));
        cli::cap_kernels_from_environment();
    } catch (const cli::cli_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (asked) {
        int count = 0;
        const nr::kernel_set* sets = nr::runnable_kernel_sets(count);
        const nr::kernel_set& uncapped = sets[count - 1];
        const char* name = std::getenv("VELMORA_CPU");
        // The test command wants every run made (VELMORA_REQUIRE_ALL=1,
        // tests/cannot_run.sh): a set the processor lacks fails it, and the
        // processor's best set is run again under its cap.
        const bool all = test::everything_must_run();
        if (uncapped.level < *asked) {
            std::printf("%s: this processor cannot run the %s kernels\n",
                        all ? "FAIL: cannot run (VELMORA_REQUIRE_ALL=1)" : "SKIP", name);
            return all ? 1 : 77;
        }
        if (skip_uncapped && !all && uncapped.level == *asked) {
            std::printf("SKIP: the %s kernels are this processor's best, run without a cap\n",
                        name);
            return 77;
        }
        if (nr::active_kernels().level != *asked) {
            std::fprintf(stderr, "VELMORA_CPU=%s chose the %s kernels\n", name,
                         nr::active_kernels().name);
            return 1;
        }
    }
    std::printf("kernels: %s\n", nr::active_kernels().name);
    return RUN_ALL_TESTS();
}

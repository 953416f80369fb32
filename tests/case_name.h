// Names for the cases of parameterised suites, so that each case has a stable,
// readable name of its own in the test list and in failure reports.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test {

// A description as a test name: letters and digits kept, every run of
// anything else one underscore, none at either end.
inline std::string case_name(std::string_view description) {
    std::string name;
    bool gap = false;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "empty" : name;
}

// The name printer of a suite whose cases `describe` describes:
// INSTANTIATE_TEST_SUITE_P(prefix, suite, values, test::named_by(describe)).
template <class Describe>
auto named_by(Describe describe) {
    return [describe](const auto& info) { return case_name(describe(info.param)); };
}

}  // namespace test

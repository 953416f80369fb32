// What the parser's messages and --help both say: names joined in prose, the
// names --preset takes, an option's default.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/options.h"

namespace cli {

// "a, b or c".
template <typename Names>
std::string either(const Names& names, std::string_view last_joint) {
    std::string text;
    const size_t n = std::size(names);
    for (size_t i = 0; i < n; ++i)
        text += std::string(i == 0 ? "" : i + 1 == n ? last_joint : ", ") + std::string(names[i]);
    return text;
}

// The names --preset takes: the presets', then auto.
std::vector<std::string_view> preset_name_list();
// "light, medium, strong or auto".
std::string preset_names();

// What is taken when the option is not given.
std::string default_of(const tool_option& t);

}  // namespace cli

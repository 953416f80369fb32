// What the editor reads from the filter record before it shows the filter.
#pragma once

#include <string>
#include <vector>

#include "editor_records.h"

namespace play {

// Every way `record` differs from the filter the editor should see, one
// line each; empty when it is right.
std::vector<std::string> check_record(const editor::filter& record);

}  // namespace play

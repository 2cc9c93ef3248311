// Which of the inputs that may go with a table is there, on the file system.
#pragma once

#include <string>
#include <string_view>

namespace orbit_files {

// The first of inputs_for_table(table) that exists and is no folder, or "" if none.
std::string find_input_for_table(std::string_view table);

}  // namespace orbit_files

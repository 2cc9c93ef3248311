// The run's two files by name: tarnwel.in and tarnwel.out, and the pairing of an input with
// its table (both ways), for every face that names them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbit_files {

inline constexpr const char* kInputName = "tarnwel.in";
inline constexpr const char* kTableName = "tarnwel.out";

// The table that goes with an input: its final ".in" replaced by ".out", or ".out"
// appended (orbit1.in -> orbit1.out, orbit1 -> orbit1.out).
std::string table_name_for(std::string_view input);

// The inputs that go with a table, most likely first: those whose table_name_for() it is
// (orbit1.out <- orbit1.in, then orbit1), then the default input tarnwel.in in the table's
// folder, which -o may have sent anywhere. Names only: a face looks for them (tarnwel-plot's
// input_beside).
std::vector<std::string> inputs_for_table(std::string_view table);

}  // namespace orbit_files

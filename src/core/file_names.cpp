#include "core/file_names.h"

namespace orbit_files {

std::string table_name_for(std::string_view input) {
  std::string table(input);
  if (table.ends_with(".in")) table.resize(table.size() - 3);
  return table + ".out";
}

std::vector<std::string> inputs_for_table(std::string_view table) {
  std::vector<std::string> inputs;
  const std::size_t slash = table.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : table.substr(0, slash + 1));
  if (table.ends_with(".out")) {
    const std::string stem(table.substr(0, table.size() - 4));
    inputs.push_back(stem + ".in");
    // The input without ".in": not for a stem that ends in ".in" (a.in names a.out, not
    // a.in.out) or names the folder.
    if (stem.size() > folder.size() && !stem.ends_with(".in")) inputs.push_back(stem);
  }
  const std::string shared = folder + kInputName;
  if (inputs.empty() || inputs.front() != shared) inputs.push_back(shared);
  return inputs;
}

}  // namespace orbit_files

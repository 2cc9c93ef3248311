/*
 * Asks stat about each candidate input in turn, opening none, and stops at the first hit.
 */
#include "platform/input_lookup.h"

#include <sys/stat.h>

#include "core/table_layout.h"

namespace orbit_files {
namespace {

bool exists_as_file(const std::string& path) {
  struct stat info;
  // stat follows links, so a dangling one counts as absent; a pipe or device passes.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace

std::string find_input_for_table(std::string_view table) {
  for (const std::string& input : inputs_for_table(table)) {
    if (exists_as_file(input)) return input;
  }
  return "";
}

}  // namespace orbit_files

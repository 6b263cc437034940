// command.cpp: finding a command's row by its name.
#include "commands/command.hpp"

#include <algorithm>

namespace qd_vanteq_lib::commands {

const Command* find_command(std::string_view name, std::span<const Command> table) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const Command& row, std::string_view key) { return row.name < key; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace qd_vanteq_lib::commands

// A subcommand of `vardo`: its name, a one-line usage and its entry point.
#pragma once
#include <span>
#include <string_view>

namespace vardo::tools {

using Args = std::span<const std::string_view>;  // the arguments after the subcommand name

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(Args args);
};

// Every subcommand, in the order `vardo --help` lists them (command_table.cpp).
std::span<const Command> commands();

}  // namespace vardo::tools

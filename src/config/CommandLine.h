#pragma once

#include <string>
#include <string_view>
#include <vector>

// The options every Mirla program takes, split from its other arguments:
// "--config-dir DIR" or "--config-dir=DIR". "--" ends the options; what
// follows it is kept as plain arguments.
struct CommonOptions {
    std::string configDir;              // empty when not given
    std::vector<std::string> arguments; // everything else, in order
    std::string error;                  // non-empty on a bad option use
};

CommonOptions ParseCommonOptions(const std::vector<std::string_view>& args);
// argv[0] (the program) is skipped.
CommonOptions ParseCommonOptions(int argc, const char* const* argv);

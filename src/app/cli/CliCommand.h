#pragma once

#include <string_view>
#include <vector>

// One mirla-cli subcommand. Each lives in its own source file and registers
// itself with a file-scope CliCommand::Registrar, so adding a subcommand
// touches no other file.
struct CliCommand {
    using Run = int (*)(const std::vector<std::string_view>& args);

    std::string_view name;
    std::string_view usage;   // one line, shown by "mirla-cli help"
    Run run;

    static std::vector<CliCommand>& All();

    struct Registrar {
        Registrar(std::string_view name, std::string_view usage, Run run);
    };
};

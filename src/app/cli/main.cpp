#include "app/cli/CliCommand.h"

#include <cstdio>
#include <string>

std::vector<CliCommand>& CliCommand::All()
{
    static std::vector<CliCommand> commands;
    return commands;
}

CliCommand::Registrar::Registrar(std::string_view name, std::string_view usage, Run run)
{
    All().push_back({name, usage, run});
}

static int PrintUsage(std::FILE* out)
{
    std::fputs("usage: mirla-cli COMMAND [ARGS...]\n", out);
    for (const CliCommand& c : CliCommand::All())
        std::fprintf(out, "  mirla-cli %.*s\n", int(c.usage.size()), c.usage.data());
    return out == stdout ? 0 : 64;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return PrintUsage(stderr);
    std::string_view name = argv[1];
    if (name == "help" || name == "--help" || name == "-h")
        return PrintUsage(stdout);
    std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const CliCommand& c : CliCommand::All())
        if (c.name == name)
            return c.run(args);
    std::fprintf(stderr, "mirla-cli: unknown command '%s'\n", argv[1]);
    return PrintUsage(stderr);
}

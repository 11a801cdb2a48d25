/*
 * Commands add themselves to a shared list through static Registrar objects in their own files,
 * and main picks the command named by the first argument and hands it the remaining words. Help
 * and version are answered first, and `--help` or `-h` right after a command name prints only that
 * command's usage. A name that matches nothing gets the full usage on standard error with status
 * 2.
 */
#include "app/cli/CliCommand.h"

#include <cstdio>
#include <string>

std::vector<CliCommand>& CliCommand::All()
{
    // A function-local static is built on first use, so registrars in other files can call All
    // during their own static initialisation whatever order the files run in.
    static std::vector<CliCommand> commands;
    return commands;
}

CliCommand::Registrar::Registrar(std::string_view name, std::string_view usage, Run run)
{
    All().push_back({name, usage, run});
}

// GNU conventions: help asked for goes to standard output with status 0; a
// usage mistake prints the usage on standard error with status 2.
static int PrintUsage(std::FILE* out)
{
    std::fputs("Usage: mirla-cli COMMAND [ARGS...]\n", out);
    // Lines come out in the order the registrars ran.
    for (const CliCommand& c : CliCommand::All())
        std::fprintf(out, "  mirla-cli %.*s\n", int(c.usage.size()), c.usage.data());
    if (out == stdout)
        std::fputs("  mirla-cli --version   print the version\nSee mirla-cli(1).\n", out);
    return out == stdout ? 0 : 2;
}

int main(int argc, char** argv)
{
    // With no command at all, this counts as a usage mistake.
    if (argc < 2)
        return PrintUsage(stderr);
    std::string_view name = argv[1];
    if (name == "help" || name == "--help" || name == "-h")
        return PrintUsage(stdout);
    if (name == "--version") {
        std::printf("mirla-cli %s\n", MIRLA_VERSION);
        return 0;
    }
    // The command sees neither the program name nor its own name.
    std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const CliCommand& c : CliCommand::All()) {
        if (c.name != name)
            continue;
        // Only the first word after the command is checked for help, so a later --help goes to the
        // command as an ordinary argument.
        if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
            std::printf("Usage: mirla-cli %.*s\n", int(c.usage.size()), c.usage.data());
            return 0;
        }
        return c.run(args);
    }
    // A lone "-" is reported as an unknown command, not as an option.
    if (name.size() > 1 && name[0] == '-')
        std::fprintf(stderr, "mirla-cli: unrecognized option '%s'\n", argv[1]);
    else
        std::fprintf(stderr, "mirla-cli: unknown command '%s'\n", argv[1]);
    return PrintUsage(stderr);
}

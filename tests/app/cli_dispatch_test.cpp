/*
 * Runs the built command-line program with its arguments and checks the exit codes: help succeeds,
 * while an unknown command or no command fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

static int ExitCode(const std::string& args)
{
    int status = std::system((std::string(MIRLA_CLI) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliDispatch, HelpSucceedsAndUnknownCommandsFail)
{
    EXPECT_EQ(ExitCode("help"), 0);
    EXPECT_NE(ExitCode("no-such-command"), 0);
    EXPECT_NE(ExitCode(""), 0);
}

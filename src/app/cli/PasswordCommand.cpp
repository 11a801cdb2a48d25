// mirla-cli password: the form Accounts.ini stores for a password, for
// people who write their settings files by hand or by script.
#include "app/cli/CliCommand.h"

#include "config/PasswordScrambler.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// The settings files keep passwords of at most this many bytes.
constexpr std::size_t kMaxPassword = 255;

int RunPassword(const std::vector<std::string_view>& args)
{
    if (!args.empty()) {
        std::fputs("mirla-cli password: takes no arguments; the password comes on standard input\n", stderr);
        return 2;
    }
    std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!password.empty() && password.back() == '\n') {
        password.pop_back();
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    if (password.size() > kMaxPassword) {
        std::fprintf(stderr, "mirla-cli password: longer than %zu bytes\n", kMaxPassword);
        return 2;
    }
    const std::string stored = ScramblePassword(password);
    std::fwrite(stored.data(), 1, stored.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

const CliCommand::Registrar registrar("password", "password   read a password on stdin, print its stored form",
                                      RunPassword);

} // namespace

/*
 * Splits the program's arguments into the settings folder option and everything else, scanning
 * them once from left to right. The first bad use of --config-dir stops the scan and returns what
 * was parsed so far together with the error.
 */
#include "config/CommandLine.h"

CommonOptions ParseCommonOptions(const std::vector<std::string_view>& args)
{
    static constexpr std::string_view kConfigDir = "--config-dir";
    CommonOptions out;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (optionsEnded) {
            out.arguments.emplace_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == kConfigDir) {
            // The folder must be the next argument and must not be empty. A trailing
            // "--config-dir" and "--config-dir ''" are both errors.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                out.error = "--config-dir needs a folder";
                return out;
            }
            out.configDir = std::string(args[++i]);
        } else if (a.substr(0, kConfigDir.size() + 1) == "--config-dir=") {
            out.configDir = std::string(a.substr(kConfigDir.size() + 1));
            if (out.configDir.empty()) {
                out.error = "--config-dir needs a folder";
                return out;
            }
        } else {
            out.arguments.emplace_back(a);
        }
    }
    return out;
}

CommonOptions ParseCommonOptions(int argc, const char* const* argv)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return ParseCommonOptions(args);
}

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One settings file read once, for looking up many keys: the loaders use it
// so that a large or broken file is scanned once instead of once per key.
// Lookups behave exactly like FindInSkin on the file as it was when read.
// Lines longer than kMaxLineLength are dropped (they never match); at most
// kMaxStoredBytes of lines are kept, which no real settings file comes near.
class IniFile {
public:
    explicit IniFile(const std::string& path);

    // `resolveIn`: the folder file values are resolved against, as for
    // FindInSkin; empty keeps values as written.
    std::string Find(std::string_view section, std::string_view key, std::string_view resolveIn = {}) const;
    // With a section, stops at the next line starting with "[".
    std::string FindInOwnSection(std::string_view section, std::string_view key,
                                 std::string_view resolveIn = {}) const;

    static constexpr std::size_t kMaxStoredBytes = 32 * 1024 * 1024;

private:
    std::string Search(std::string_view section, std::string_view key, std::string_view resolveIn,
                       bool ownSectionOnly) const;
    std::vector<std::string> lines_;
    // First index of each header-like line ("[" ...), ASCII lower-cased, so
    // that reading N numbered sections does not scan the file N times.
    std::unordered_map<std::string, std::size_t> headers_;
};

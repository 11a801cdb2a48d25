#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One settings file read once, for looking up many keys: the loaders use it
// so that a large or broken file is scanned once instead of once per key.
// Lookups behave exactly like FindInSkin on the file as it was when read.
// Lines longer than kMaxLineLength are dropped (they never match); the kept
// lines and their indexes take at most about kMaxStoredBytes of memory,
// which no real settings file comes near.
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
    struct Line {
        std::uint32_t offset;
        std::uint32_t size;
    };
    using Index = std::vector<std::uint32_t>;

    std::string Search(std::string_view section, std::string_view key, std::string_view resolveIn,
                       bool ownSectionOnly) const;
    std::string_view LineAt(std::size_t i) const { return {text_.data() + lines_[i].offset, lines_[i].size}; }
    // What the kept lines and their indexes hold in memory, slack included.
    std::size_t StoredBytes() const;

    // The kept lines back to back: one allocation for the whole file rather
    // than one per line, so a file of tiny lines costs little more than its
    // bytes.
    std::string text_;
    std::vector<Line> lines_;
    // First index of each header-like line ("[" ...), ASCII lower-cased.
    std::unordered_map<std::string, std::uint32_t> headers_;
    // Indexes of every line starting with "[": where a section ends.
    Index brackets_;
    // Indexes of the lines that set each key (its name lower-cased), in file
    // order: a lookup goes straight to the first one at or after its header
    // instead of scanning, so reading N sections takes time in proportion
    // to N rather than to N times the file.
    std::unordered_map<std::string, Index> keys_;
    std::size_t indexBytes_ = 0;
};

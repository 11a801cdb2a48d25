#pragma once

#include <optional>
#include <string>

// What a skin says about itself in its skin.ini, for the about page.
struct SkinInfo {
    std::string name;    // "skin_name"; empty when the file names none
    std::string author;  // "skin_author"
    std::string mail;    // "skin_mail": the author link's address
    std::string web;     // "skin_web", cut before its first ","; shown and linked
    std::string info;    // "skin_info"
};

// Reads every line of the file: a line containing a key (any case,
// anywhere in the line) gives that key the trimmed text after the line's
// first "="; later lines win. A line may carry several keys. Empty when the
// file cannot be read.
std::optional<SkinInfo> ReadSkinInfo(const std::string& path);

/*
 * Scans a skin's skin.ini line by line and fills a SkinInfo from every line that names one of its
 * keys.
 */
#include "config/SkinInfo.h"

#include "config/SettingsFileReader.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <filesystem>

std::optional<SkinInfo> ReadSkinInfo(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    SkinInfo out;
    LineReader reader(path, kMaxLineLength);
    std::string line;
    bool tooLong = false;
    while (reader.Next(line, tooLong)) {
        // A line over kMaxLineLength is skipped whole rather than read in part.
        if (tooLong)
            continue;
        const std::string lower = ascii::Lower(line);
        const std::size_t eq = line.find('=');
        const std::string value = eq == std::string::npos ? std::string() : ascii::Trim(line.substr(eq + 1));
        // The match is a substring of the lowercased line, so a key counts anywhere in it, even
        // inside another key's value.
        auto has = [&](const char* key) { return lower.find(key) != std::string::npos; };
        if (has("skin_name"))
            out.name = value;
        if (has("skin_author"))
            out.author = value;
        if (has("skin_mail"))
            out.mail = value;
        if (has("skin_web"))
            out.web = value.substr(0, value.find(','));
        if (has("skin_info"))
            out.info = value;
    }
    return out;
}

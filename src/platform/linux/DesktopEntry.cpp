/*
 * Reads and writes the parts of a desktop entry the watcher needs. Value finds a raw key in the
 * [Desktop Entry] group. ExecArguments undoes the string layer first and then the Exec quoting to
 * split a command into words. ExecArgument works the other way: it applies the Exec quoting first
 * and the string escapes last. UnescapeString keeps any backslash pair it does not know, so the
 * Exec pass still sees quoting escapes such as \" or \$.
 */
#include "platform/linux/DesktopEntry.h"

#include "platform/UserText.h"

namespace DesktopEntry {

namespace {

// Any one of these in an argument makes ExecArgument wrap the whole argument in double quotes.
constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#()`";
// Escaped with a backslash inside a quoted argument.
constexpr std::string_view kQuotedEscapes = "\"`$\\";

// Field codes of the current format and the deprecated ones, which are
// removed as well.
constexpr std::string_view kFieldCodes = "fFuUdDnNickvm";

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// The string layer, applied last on writing. Each character is mapped once, so a backslash added
// by the Exec quoting is doubled here: \$ becomes \\$. A space stays a space rather than \s.
std::string EscapeString(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string UnescapeString(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[i + 1]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Not a string escape: left for the Exec quoting ("\"" and the like
        // written with a single backslash, as many files do).
        default: out += s.substr(i, 2);
        }
        // Skips the escaped character, which the switch above has already handled.
        ++i;
    }
    return out;
}

// "%%" is "%"; other field codes inside a word are dropped.
std::string ExpandFieldCodes(const std::string& word)
{
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A "%" at the very end is kept. Otherwise the "%" and the letter after it are both
        // skipped, so "a%fb" becomes "ab" and "100%%" becomes "100%".
        if (word[i] != '%' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        if (word[i + 1] == '%')
            out += '%';
        ++i;
    }
    return out;
}

// Only a word that is exactly a known code, such as "%U", is dropped whole. "%%" alone is not in
// the list, so it becomes "%".
bool IsFieldCode(const std::string& word)
{
    return word.size() == 2 && word[0] == '%' && kFieldCodes.find(word[1]) != std::string_view::npos;
}

} // namespace

std::optional<std::string> ExecArgument(std::string_view argument)
{
    if (!IsUtf8(argument))
        return std::nullopt;
    // An empty argument is quoted, so it is written as "" and still reaches the program as an
    // argument.
    bool quote = argument.empty();
    for (unsigned char c : argument) {
        if (IsControl(c) && c != '\t' && c != '\n' && c != '\r')
            return std::nullopt;
        quote = quote || kReserved.find(char(c)) != std::string_view::npos;
    }
    std::string exec;
    for (char c : argument) {
        // "%" is doubled inside quotes as well, because field codes are expanded over the whole
        // word, quoted parts included.
        if (c == '%')
            exec += '%';
        else if (quote && kQuotedEscapes.find(c) != std::string_view::npos)
            exec += '\\';
        exec += c;
    }
    return EscapeString(quote ? '"' + exec + '"' : exec);
}

std::optional<std::vector<std::string>> ExecArguments(std::string_view value)
{
    const std::string s = UnescapeString(value);
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Only space, tab and newline split words. A carriage return stays inside the word.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord && !IsFieldCode(word))
                words.push_back(ExpandFieldCodes(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        // Outside quotes, a backslash takes the next character literally, whatever that character
        // is.
        if (c == '\\' && i + 1 < s.size()) {
            word += s[++i];
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == s.size())
                    return std::nullopt;
                if (s[i] == '"')
                    break;
                // Inside quotes, only the four escapable characters lose their backslash; "\a"
                // keeps both of its characters.
                if (s[i] == '\\' && i + 1 < s.size() && kQuotedEscapes.find(s[i + 1]) != std::string_view::npos)
                    ++i;
                word += s[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord && !IsFieldCode(word))
        words.push_back(ExpandFieldCodes(word));
    return words;
}

// Returns the first matching line in the group. Spaces before the "=" and after it are trimmed,
// but spaces at the end of the value are kept.
std::optional<std::string> Value(std::string_view content, std::string_view key)
{
    bool inGroup = false;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without a newline still gets read; after it, content becomes empty and the
        // loop ends.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header ends the group. The match is exact, so a header with spaces
            // around it does not count.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name != key)
            continue;
        std::string_view v = line.substr(eq + 1);
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        return std::string(v);
    }
    return std::nullopt;
}

} // namespace DesktopEntry

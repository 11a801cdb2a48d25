#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The freedesktop.org desktop entry format (launchers, autostart entries,
// the applications registered for a kind of file) as far as the watcher
// reads and writes it. Values go through two layers of escaping: the
// string escapes of every value (\s \n \t \r \\), and inside the Exec key
// the quoting of its arguments (", `, $ and \ escaped inside double quotes,
// "%" doubled).
namespace DesktopEntry {

// `argument` as one argument of an Exec value, exactly as it is written in
// the file: quoted when it holds a character the format reserves, so it
// reaches the program as it is. Nothing when the format cannot carry it
// (not UTF-8, or a control character other than tab and line breaks).
std::optional<std::string> ExecArgument(std::string_view argument);

// The arguments of an Exec value as it stands in the file, with both
// layers of escaping undone and the field codes (%f, %U, …) dropped; "%%"
// is a "%". The program is the first. Nothing when a quote is left open.
std::optional<std::vector<std::string>> ExecArguments(std::string_view value);

// The value of `key` in the [Desktop Entry] group of a file's `content`, as
// written (escapes not undone). A localised key ("Name[fr]") is another key.
std::optional<std::string> Value(std::string_view content, std::string_view key);

} // namespace DesktopEntry
